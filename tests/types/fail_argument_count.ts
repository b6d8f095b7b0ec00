// expect: TS2554 (one argument where the declared function takes two)
export {};
declare global {
  interface MayaExposed { "scene.rename"(from: string, to: string): string; }
}
void maya.invoke("scene.rename", "pCube1");

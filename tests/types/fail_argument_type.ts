// expect: TS2345 (a number where the declared function takes a string)
export {};
declare global {
  interface MayaExposed { "scene.rename"(from: string, to: string): string; }
}
void maya.invoke("scene.rename", "pCube1", 3);

// expect: TS2322 (the declared result is a string, not a number)
export {};
declare global {
  interface MayaExposed { "scene.rename"(from: string, to: string): string; }
}
async function f(): Promise<number> {
  const count: number = await maya.invoke("scene.rename", "a", "b");
  return count;
}
void f();

// expect: TS2339 (a Deferred-answered function resolves with its declared
// final value, a string here: strings have no toPrecision)
export {};
declare global {
  interface MayaExposed { "ask.name"(suggested: string): string; }
}
async function f(): Promise<string> {
  return (await maya.invoke("ask.name", "pCube1")).toPrecision(2);
}
void f();

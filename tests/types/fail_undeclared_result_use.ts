// expect: TS2322 (a name the panel did not declare resolves with unknown,
// which must be narrowed before use)
export {};
async function f(): Promise<string> {
  const text: string = await maya.invoke("not.declared", 1, "two");
  return text;
}
void f();

// A typed panel script: the host functions it calls are declared in
// MayaExposed, so tsc checks every maya.invoke of them (see
// examples/typed_panel/host.py for the host side, docs/python-api.md#types).
//   tsc --strict --noEmit --lib es2017,dom docs/maya.d.ts examples/typed_panel/panel.ts
export {};

declare global {
  interface MayaExposed {
    "scene.rename"(from: string, to: string): string;
    "scene.selection"(): string[];
    // Answered later by a cef_zarvel.Deferred: declare the final value.
    "ask.name"(suggested: string): string;
    "area"(width: number, height: number): {area: number; unit: string};
  }
}

async function renameSelected(suffix: string): Promise<string[]> {
  const names = await maya.invoke("scene.selection");
  const renamed: string[] = [];
  for (const name of names) {
    renamed.push(await maya.invoke("scene.rename", name, name + suffix));
  }
  return renamed;
}

async function askAndShow(output: HTMLElement): Promise<void> {
  const name = await maya.invoke("ask.name", "pCube1");
  const {area, unit} = await maya.invoke("area", 2.5, 4);
  output.textContent = `${name.toUpperCase()}: ${area.toFixed(1)} ${unit}`;
  // A name the panel did not declare: any arguments, an unknown result.
  const version = await maya.invoke("host.version");
  if (typeof version === "string") {
    output.title = version;
  }
}

maya.ready.then(async () => {
  const output = document.getElementById("output");
  if (output !== null) {
    await askAndShow(output);
  }
  const stop = maya.on("selection", (payload) => {
    if (Array.isArray(payload)) {
      void renameSelected("_v2");
    }
  });
  window.addEventListener("beforeunload", stop);
});

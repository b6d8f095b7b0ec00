// The `maya` object that every page gets (declarations for page authors).
// Calls work only from pages of the `client` scheme; elsewhere they do
// nothing. `mel`, `python` and `call_python_callback` return undefined at
// once; `invoke` returns a promise of the host's answer. A `mel`, `python`
// or `call_python_callback` call larger than 64 MiB (its text in UTF-8, or
// its strings' UTF-8 plus 8 bytes per other element) is not sent at all.
// See docs/python-api.md.

/** The host functions a panel calls with `maya.invoke`, declared by the
 *  panel (empty here). Each member is named as exposed and typed as the page
 *  sees the call: the arguments it sends and the value the promise resolves
 *  with (for a function answering through a `cef_zarvel.Deferred`, the value
 *  it finally resolves with). A panel adds its own by declaration merging:
 *
 *      declare global {               // in a module; a script omits the wrapper
 *        interface MayaExposed {
 *          "scene.rename"(from: string, to: string): string;
 *          "ask.name"(suggested: string): string;   // answered by a Deferred
 *        }
 *      }
 *
 *  `maya.invoke("scene.rename", a, b)` then checks the arguments and gives a
 *  `Promise<string>`. Names not declared stay allowed, with any arguments,
 *  and give a `Promise<unknown>` (narrow it before use). The
 *  types are the panel's word only: nothing checks them against the host. */
interface MayaExposed {}

/** What `call_python_callback` converts; anything else becomes `None` (or
 *  is dropped at the end of the array). */
type MayaCallbackValue = string | number | boolean | MayaCallbackValue[];

declare namespace maya {
  /** Runs `text` (up to its first NUL) as MEL on the host's main thread. */
  function mel(text: string): undefined;

  /** Runs `text` (up to its first NUL) as Python in the host's `__main__`,
   *  on its main thread. */
  function python(text: string): undefined;

  /** Calls the Python callable that the host registered under
   *  `callback_id` (from `cef_zarvel.RegisterPyCallback`) with the
   *  converted elements of `args` as its arguments: strings, integers in
   *  the signed 32-bit range, booleans and nested arrays. */
  function call_python_callback(
      callback_id: number, args: ReadonlyArray<MayaCallbackValue | null | undefined | object>): undefined;

  /** Any value JSON can carry. */
  type Json = null | boolean | number | string | Json[] | {[key: string]: Json};

  /** Calls the host function exposed as `name` (`cef_zarvel.Expose`) on the
   *  host's main thread with `args` sent as `JSON.stringify(args)` (so
   *  `undefined` and functions inside arrays become `null`, `NaN` and
   *  `Infinity` become `null`; a `BigInt` or a cycle rejects with the
   *  `TypeError` of `JSON.stringify`). Resolves with the function's result
   *  through `JSON.parse` (integers beyond 2^53 arrive as the nearest
   *  number). Rejects with an `Error` whose `name` and `message` are the
   *  Python exception's type name and text (no traceback); with a
   *  `ReferenceError` when no function is exposed under `name` (also when
   *  it was unexposed while the call waited); with the json module's
   *  `TypeError` / `ValueError` when the result cannot be sent as JSON
   *  (`NaN` and the infinities included); when the arguments' or the
   *  result's JSON text is larger than 64 MiB; and, on pages that are not
   *  client pages, at once ("maya.invoke is only available to client
   *  pages"). A page that navigates away or closes before the answer gets
   *  nothing. Types: a `name` the panel declared in `MayaExposed` takes the
   *  declared arguments and resolves with the declared result; any other
   *  name takes any arguments and resolves with `unknown`. */
  function invoke<Name extends string>(
      name: Name, ...args: InvokeArguments<Name>): Promise<InvokeResult<Name>>;

  /** The arguments `invoke` takes for `Name`: those `MayaExposed` declares
   *  for it, or any. */
  type InvokeArguments<Name extends string> =
      Name extends keyof MayaExposed
        ? (MayaExposed[Name] extends (...args: infer Args) => unknown ? Args : never)
        : unknown[];

  /** What `invoke`'s promise resolves with for `Name`: the declared result
   *  (a declared `Promise<T>` counts as `T`), or `unknown`. */
  type InvokeResult<Name extends string> =
      Name extends keyof MayaExposed
        ? (MayaExposed[Name] extends (...args: never[]) => infer Result
             ? Awaited<Result> : never)
        : unknown;

  /** Calls `handler(payload, event)` for each `browser.Emit(event, payload)`
   *  of the host, in the order emitted; handlers of one event run in the
   *  order they were added (adding the same handler twice adds it once), and
   *  one that throws does not stop the others (its error is reported as an
   *  uncaught exception). Returns a function that removes the handler.
   *  Throws on pages that are not client pages. */
  function on(event: string,
              handler: (payload: Json, event: string) => void): () => void;

  /** Removes a handler added with `on`; nothing if it is not there. */
  function off(event: string, handler: (payload: Json, event: string) => void): void;

  /** Resolved on client pages at the document's DOMContentLoaded, just
   *  before `mayaready` is dispatched; never settles on other pages. The
   *  calls themselves work earlier: the bridge is installed before any
   *  script of the page runs. */
  const ready: Promise<void>;
}

interface WindowEventMap {
  /** Dispatched on `window` at the document's DOMContentLoaded (before the
   *  page's own DOMContentLoaded listeners on `document`), on client pages
   *  only, once per document: listeners added by the page's scripts in
   *  `<head>` or `<body>` get it. */
  mayaready: Event;
}

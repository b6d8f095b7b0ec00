// The `maya` object that every page gets (declarations for page authors).
// Calls work only from pages of the `client` scheme; elsewhere they do
// nothing. `mel`, `python` and `call_python_callback` return undefined at
// once; `invoke` returns a promise of the host's answer. A `mel`, `python`
// or `call_python_callback` call larger than 64 MiB (its text in UTF-8, or
// its strings' UTF-8 plus 8 bytes per other element) is not sent at all.
// See docs/python-api.md.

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
   *  nothing. */
  function invoke(name: string, ...args: unknown[]): Promise<Json>;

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

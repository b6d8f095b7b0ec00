// The `maya` object that every page gets (declarations for page authors).
// Calls work only from pages of the `client` scheme; elsewhere they do
// nothing. Every call returns undefined at once: answers come back as
// JavaScript the host runs in the page. See docs/python-api.md.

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
}

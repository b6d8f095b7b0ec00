/* Linked into the helper executable, which is built as a shared object so
 * that web processes can load it: this section names the dynamic loader,
 * which makes the same file startable as a program. */
#ifndef CEF_LAYER_ELF_INTERP
#define CEF_LAYER_ELF_INTERP "/lib64/ld-linux-x86-64.so.2"
#endif
const char cef_layer_elf_interp[] __attribute__((section(".interp"), used)) =
    CEF_LAYER_ELF_INTERP;

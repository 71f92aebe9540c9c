/* The source of the seed elf-object beside it: an x86-64 ELF relocatable
 * object whose .zumetadata section holds the metadata block of the seed
 * "block", as a plug-in library carries it. Assembled and stripped, in this
 * directory, it gives elf-object byte for byte:
 *
 *     as --64 -o elf-object elf-object.S && strip elf-object
 *
 * (The fuzzer also takes this text as one more seed: any input is one.)
 */
    .bss
    .balign 4
    .zero 4
    .section .zumetadata,"a"
    .incbin "block"

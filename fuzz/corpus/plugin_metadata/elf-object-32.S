/* The source of the seed elf-object-32 beside it: elf-object.S assembled for
 * i386, so that the seeds hold a 32-bit ELF object as well as a 64-bit one.
 * Assembled and stripped, in this directory, it gives elf-object-32 byte for
 * byte:
 *
 *     as --32 -o elf-object-32 elf-object-32.S && strip elf-object-32
 */
    .include "elf-object.S"

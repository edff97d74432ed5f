/* The bytes of the KERNAL stand-in (rom/kernal.asm, assembled by the build into
   KERNAL_BIN), read-only data of the library; kernal_rom.cpp hands them out. */
        .section .rodata
        .global tunemover_kernal_rom
        .hidden tunemover_kernal_rom
        .type tunemover_kernal_rom, @object
        .balign 16
tunemover_kernal_rom:
        .incbin KERNAL_BIN
        .size tunemover_kernal_rom, . - tunemover_kernal_rom
        .section .note.GNU-stack, "", @progbits

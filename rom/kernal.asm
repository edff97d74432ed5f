; kernal.asm - tunemover's stand-in for the C64 system ROM at $e000-$ffff (8192 bytes),
; written for this project from the documented behaviour of the entry points that
; music programs use. It is no copy of any ROM: it has no BASIC interface, no screen
; editor, no serial bus or tape code. It answers the entry points a tune calls or
; leaves its interrupts through, at the addresses where a tune expects them, so that
; the player check (and the command-line player, given this file as its KERNAL) runs
; such tunes as a C64 would. Every byte that is not an entry point or its code is RTS,
; so a call into any other routine of the real ROM returns at once.
;
; Build: 64tass -q -b -o kernal.bin rom/kernal.asm   (CMake does this into build/)
;
; Entry points (the real machine's addresses):
;   $ea31  IRQ exit with housekeeping: counts the jiffy clock ($a0-$a2), then $ea7e
;   $ea34  IRQ exit without the clock (the real ROM's cursor and keyboard part): $ea7e
;   $ea7e  acknowledges CIA 1 (reads $dc0d), then $ea81
;   $ea81  restores Y, X, A from the stack and returns from the interrupt
;   $ea87  keyboard scan: RTS
;   $fce2  reset: stack, I/O set-up, default vectors, interrupts on, then idles
;   $fd15  RESTOR: the default vectors into $0314-$0333
;   $fd50  RAMTAS: RTS (memory is left as it is)
;   $fda3  IOINIT: interrupts off and acknowledged, timers stopped, processor port,
;          CIA 2 port A for VIC bank 0, SID volume 0, CIA 1 timer A at the 60 Hz
;          rate for the clock ($02a6: 0 NTSC, else PAL) with its IRQ on
;   $fe43  NMI entry: SEI, JMP ($0318)
;   $fe47  default NMI handler: saves A, X, Y, acknowledges CIA 2 (reads $dd0d), $febc
;   $fe66  default BRK handler: default vectors, fresh stack, interrupts on, idles
;   $febc  NMI exit: restores Y, X, A from the stack and returns from the interrupt
;   $ff48  IRQ/BRK entry: saves A, X, Y; BRK (B set in the stacked status) goes
;          through ($0316), an interrupt through ($0314)
;   $ff5b  CINT: RTS (no screen)
;   $ff81-$fff3  the jump table: every entry returns; those with an answer give the
;          one a machine with nothing attached gives (see the table below)
;   $fffa  NMI vector: $fe43   $fffc  RESET vector: $fce2   $fffe  IRQ vector: $ff48
;
; What a handler can see is as on the real machine: the IRQ entry leaves A, X, Y on the
; stack in that order and takes its cycles, the exits from $ea7e on and at $febc pull
; them back, and the NMI entry pushes nothing (a tune's own NMI handler saves what it
; uses; the power-up one at $fe47 saves all three for $febc). $ea31 does less than the
; real ROM's (no cursor, no keyboard), so a handler that leaves through it returns sooner.

        .cpu "6502"

; Zero page and system variables the stand-in keeps.
jiffy    = $a0                  ; jiffy clock, high byte first: $a0, $a1, $a2
status   = $90                  ; I/O status byte, READST's answer
memstart = $0281                ; bottom of memory for BASIC, MEMBOT
memend   = $0283                ; top of memory for BASIC, MEMTOP
palflag  = $02a6                ; 0 NTSC, 1 PAL (the player sets it)
vectors  = $0314                ; the RAM vectors, 16 of them

; I/O registers.
vic_irq_flags = $d019
vic_irq_mask  = $d01a
sid_volume    = $d418
cia1          = $dc00
cia2          = $dd00
cia_ddra      = 2
cia_ddrb      = 3
cia_ta_lo     = 4
cia_ta_hi     = 5
cia_icr       = 13
cia_cra       = 14
cia_crb       = 15

; One jiffy (1/60 s) of CIA 1's timer A in cycles.
PAL_JIFFY  = $4025
NTSC_JIFFY = $4295
; The clock turns over at 24 hours of jiffies.
DAY_JIFFIES = 24 * 60 * 60 * 60

; Fills with RTS up to `address`; assembly stops if the code before has run past it.
at      .macro address
        .cerror * > \address, "code overlaps the entry point at ", format("$%04x", \address)
        .fill \address - *, $60
        .endm

        * = $e000

; ---- IRQ exits ------------------------------------------------------------------
        #at $ea31
irq_exit_clock:                 ; $ea31
        jsr udtim
irq_exit_no_clock:              ; $ea34
        jmp irq_exit_ack

        #at $ea7e
irq_exit_ack:                   ; $ea7e
        lda cia1 + cia_icr
irq_exit_restore:               ; $ea81
        pla
        tay
        pla
        tax
        pla
        rti
scnkey:                         ; $ea87
        rts

; ---- Jiffy clock ----------------------------------------------------------------
        #at $f69b
udtim:                          ; $f69b: one jiffy more, back to 0 after a day
        inc jiffy + 2
        bne +
        inc jiffy + 1
        bne +
        inc jiffy
+       lda jiffy + 2
        cmp #<DAY_JIFFIES
        bne +
        lda jiffy + 1
        cmp #>DAY_JIFFIES
        bne +
        lda jiffy
        cmp #`DAY_JIFFIES
        bne +
        lda #0
        sta jiffy
        sta jiffy + 1
        sta jiffy + 2
+       rts

        #at $f6dd
rdtim:                          ; $f6dd: A low, X middle, Y high byte of the clock,
        sei                     ; written back unchanged by SETTIM's code
        lda jiffy + 2
        ldx jiffy + 1
        ldy jiffy
settim:                         ; $f6e4: the clock from A, X, Y as RDTIM gives it
        sei
        sta jiffy + 2
        stx jiffy + 1
        sty jiffy
        cli
        rts

; Answers of the jump table's entries that give one.
memtop:                         ; C set: read X/Y, else set it
        bcc +
        ldx memend
        ldy memend + 1
        rts
+       stx memend
        sty memend + 1
        rts
membot:
        bcc +
        ldx memstart
        ldy memstart + 1
        rts
+       stx memstart
        sty memstart + 1
        rts
readst:
        lda status
        rts
stop:                           ; the STOP key is not pressed: Z clear
        lda #$ff
        rts
getin:                          ; no key: A = 0
        lda #0
        clc
        rts
screen:                         ; 40 columns, 25 rows
        ldx #40
        ldy #25
        rts
iobase:                         ; the I/O chips at $dc00
        ldx #<cia1
        ldy #>cia1
        rts
io_none:                        ; nothing attached: no error
        clc
        rts

; ---- Reset and I/O set-up -------------------------------------------------------
        #at $fce2
reset:                          ; $fce2
        sei
        cld
        ldx #$ff
        txs
        jsr ioinit
        jsr ramtas
        jsr restor
        jsr cint
        cli
idle:   jmp idle                ; nothing to start: no BASIC here

        #at $fd15
restor:                         ; $fd15
        ldx #default_vectors_end - default_vectors - 1
-       lda default_vectors,x
        sta vectors,x
        dex
        bpl -
        rts

; IRQ, BRK, NMI, then the thirteen I/O vectors (OPEN to SAVE), which all lead to the
; same answer of a machine with nothing attached.
default_vectors:
        .word irq_exit_clock, brk_default, nmi_default
        .fill 13 * 2, [<io_none, >io_none]
default_vectors_end:

        #at $fd50
ramtas:                         ; $fd50
        rts

        #at $fda3
ioinit:                         ; $fda3
        lda #$7f                ; no CIA interrupts...
        sta cia1 + cia_icr
        sta cia2 + cia_icr
        lda #$00                ; ...and no raster one
        sta vic_irq_mask
        sta sid_volume
        lda #$08                ; timers stopped, one-shot
        sta cia1 + cia_cra
        sta cia2 + cia_cra
        sta cia1 + cia_crb
        sta cia2 + cia_crb
        lda cia1 + cia_icr      ; what was pending is gone
        lda cia2 + cia_icr
        lda #$ff
        sta vic_irq_flags
        sta cia1 + cia_ddra     ; keyboard columns out, rows in
        lda #$00
        sta cia1 + cia_ddrb
        sta cia2 + cia_ddrb
        lda #$07                ; VIC bank 0, serial lines released
        sta cia2
        lda #$3f
        sta cia2 + cia_ddra
        lda #$e7                ; BASIC, KERNAL and I/O in
        sta $01
        lda #$2f
        sta $00
        ldx #<PAL_JIFFY         ; the 60 Hz clock interrupt
        ldy #>PAL_JIFFY
        lda palflag
        bne +
        ldx #<NTSC_JIFFY
        ldy #>NTSC_JIFFY
+       stx cia1 + cia_ta_lo
        sty cia1 + cia_ta_hi
        lda #$81
        sta cia1 + cia_icr
        lda #$11                ; load the latch and run continuously
        sta cia1 + cia_cra
        rts

; ---- NMI and BRK ----------------------------------------------------------------
        #at $fe43
nmi:                            ; $fe43
        sei
        jmp (vectors + 4)
nmi_default:                    ; $fe47
        pha
        txa
        pha
        tya
        pha
        lda cia2 + cia_icr
        jmp nmi_exit

        #at $fe66
brk_default:                    ; $fe66: what a warm start does, without BASIC
        ldx #$ff
        txs
        jsr restor
        cli
-       jmp -

        #at $febc
nmi_exit:                       ; $febc
        pla
        tay
        pla
        tax
        pla
        rti

; ---- IRQ entry ------------------------------------------------------------------
        #at $ff48
irq:                            ; $ff48
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the status the interrupt pushed
        and #$10
        beq +
        jmp (vectors + 2)
+       jmp (vectors)

        #at $ff5b
cint:                           ; $ff5b
        rts

; ---- Jump table -----------------------------------------------------------------
        #at $ff81
        jmp cint                ; $ff81 CINT
        jmp ioinit              ; $ff84 IOINIT
        jmp ramtas              ; $ff87 RAMTAS
        jmp restor              ; $ff8a RESTOR
        jmp io_none             ; $ff8d VECTOR
        jmp io_none             ; $ff90 SETMSG
        jmp io_none             ; $ff93 SECOND
        jmp io_none             ; $ff96 TKSA
        jmp memtop              ; $ff99 MEMTOP
        jmp membot              ; $ff9c MEMBOT
        jmp scnkey              ; $ff9f SCNKEY
        jmp io_none             ; $ffa2 SETTMO
        jmp io_none             ; $ffa5 ACPTR
        jmp io_none             ; $ffa8 CIOUT
        jmp io_none             ; $ffab UNTLK
        jmp io_none             ; $ffae UNLSN
        jmp io_none             ; $ffb1 LISTEN
        jmp io_none             ; $ffb4 TALK
        jmp readst              ; $ffb7 READST
        jmp io_none             ; $ffba SETLFS
        jmp io_none             ; $ffbd SETNAM
        jmp io_none             ; $ffc0 OPEN
        jmp io_none             ; $ffc3 CLOSE
        jmp io_none             ; $ffc6 CHKIN
        jmp io_none             ; $ffc9 CHKOUT
        jmp io_none             ; $ffcc CLRCHN
        jmp io_none             ; $ffcf CHRIN
        jmp io_none             ; $ffd2 CHROUT
        jmp io_none             ; $ffd5 LOAD
        jmp io_none             ; $ffd8 SAVE
        jmp settim              ; $ffdb SETTIM
        jmp rdtim               ; $ffde RDTIM
        jmp stop                ; $ffe1 STOP
        jmp getin               ; $ffe4 GETIN
        jmp io_none             ; $ffe7 CLALL
        jmp udtim               ; $ffea UDTIM
        jmp screen              ; $ffed SCREEN
        jmp io_none             ; $fff0 PLOT
        jmp iobase              ; $fff3 IOBASE

; ---- Hardware vectors -----------------------------------------------------------
        #at $fffa
        .word nmi               ; $fffa NMI
        .word reset             ; $fffc RESET
        .word irq               ; $fffe IRQ and BRK

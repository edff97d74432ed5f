; demo.asm - the example tune of tunemover: a small three-voice music routine with two
; subtunes. Every few frames it plays one row of the song: a melody note, a bass note
; and a harmony note. It is written to be relocatable by page: every absolute address
; points into the tune or at the SID, the only zero-page variable is the song pointer
; at $fb/$fc, the tables are read with absolute,X and absolute,Y, and no code modifies
; itself. The one comparison, CPY #3 on the voice counter, involves no page number.
;
; The file assembles with 64tass into the whole PSID file, header included. Rebuild
; demo.sid and its listing demo.lst with:
;   64tass -q -b -o examples/demo.sid -L examples/demo.lst examples/demo.asm

ptr     = $fb                   ; song pointer, low byte at $fb, high byte at $fc

; Note numbers: index into freq_lo/freq_hi, C2 (1) to B5 (48). HOLD (0) lets a voice
; ring on.
HOLD    = 0
END     = $ff                   ; end of song: back to its first row
C2      = 1
D2      = 3
E2      = 5
F2      = 6
G2      = 8
A2      = 10
As2     = 11
C3      = 13
Cs3     = 14
D3      = 15
E3      = 17
F3      = 18
G3      = 20
A3      = 22
As3     = 23
B3      = 24
C4      = 25
Cs4     = 26
D4      = 27
E4      = 29
F4      = 30
G4      = 32
A4      = 34
As4     = 35
B4      = 36
C5      = 37
Cs5     = 38
D5      = 39
E5      = 41
F5      = 42
G5      = 44

; The PSID version 2 header: words big-endian, texts in fields of 32 bytes.
be_word .macro value
        .byte >\value, <\value
        .endm
text32  .macro text
        .text \text
        .fill 32 - len(\text), 0
        .endm

        * = 0
        .text "PSID"
        #be_word 2                      ; version
        #be_word program_start          ; where the program starts in the file
        #be_word entry_init             ; load address: the program's first byte
        #be_word entry_init             ; init
        #be_word entry_play             ; play
        #be_word 2                      ; subtunes
        #be_word 1                      ; the one to start with
        .byte 0, 0, 0, 0                ; speed: every subtune at the vertical blank
        #text32 "Demo Tune"
        #text32 "tunemover developers"
        #text32 "2026 tunemover"
        #be_word $0014                  ; flags: PAL, 6581
        .byte 0, 0                      ; no free pages declared
        #be_word 0                      ; no second SID
program_start:

        .logical $1000

entry_init:
        jmp init
entry_play:
        jmp play

; init: A = subtune (0 or 1). Silences the SID, sets up the three voices and points
; ptr at the subtune's first row.
init:
        sta song
        lda #$00
        ldx #$18
clear:  sta $d400,x             ; all SID registers $d400-$d418 to 0
        dex
        bpl clear
        sta frame               ; 0: the first play call starts a row at once
        lda #$0f
        sta $d418               ; full volume, no filter
        ldx #2
setup:  ldy reg_off,x           ; Y = register offset of voice X
        lda attack_decay,x
        sta $d405,y
        lda sustain_release,x
        sta $d406,y
        lda pulse_lo,x
        sta $d402,y
        lda pulse_hi,x
        sta $d403,y
        dex
        bpl setup
        jsr rewind
        rts

; rewind: ptr = first row of the current subtune.
rewind:
        ldx song
        lda song_lo,x
        sta ptr
        lda song_hi,x
        sta ptr+1
        rts

; play: called 50 times a second; counts frames down and plays a row when the count
; runs out.
play:
        dec frame
        bpl done
        ldx song
        lda speed,x
        sta frame
        ldy #0
        lda (ptr),y
        bpl row
        jsr rewind              ; end marker
row:    ldy #0
voice:  sty cur_voice
        lda (ptr),y             ; note of voice Y
        beq next
        tax
        lda reg_off,y
        tay                     ; Y = register offset of the voice
        lda freq_lo,x
        sta $d400,y
        lda freq_hi,x
        sta $d401,y
        ldx song
        lda wave_base,x
        clc
        adc cur_voice
        tax
        lda waveform,x
        sta $d404,y             ; gate off...
        ora #$01
        sta $d404,y             ; ...and on again: the envelope starts over
        ldy cur_voice
next:   iny
        cpy #3
        bne voice
        clc                     ; ptr += 3, the next row
        lda ptr
        adc #3
        sta ptr
        lda ptr+1
        adc #0
        sta ptr+1
done:   rts

; Variables.
song:       .byte 0             ; current subtune
frame:      .byte 0             ; frames left until the next row
cur_voice:  .byte 0             ; voice being played, 0 to 2

; Voice set-up, one entry per voice.
reg_off:         .byte 0, 7, 14
attack_decay:    .byte $09, $08, $2a
sustain_release: .byte $a8, $50, $80
pulse_lo:        .byte $00, $00, $00
pulse_hi:        .byte $04, $08, $08

; Per subtune: frames per row minus one, first waveform, first row.
speed:      .byte 7, 4
wave_base:  .byte 0, 3
song_lo:    .byte <song1, <song2
song_hi:    .byte >song1, >song2

; Waveforms without the gate bit: $40 pulse, $20 sawtooth, $10 triangle.
waveform:   .byte $40, $20, $10     ; subtune 1: pulse melody, saw bass, triangle
            .byte $20, $40, $10     ; subtune 2: saw melody, pulse bass, triangle

; PAL frequency register values, equal temperament with A4 = 440 Hz; entry 0 unused.
freq_lo:    .byte $00
            .byte $5a, $9c, $e2, $2d, $7b, $cf, $27, $85, $e8, $51, $c1, $37   ; C2-B2
            .byte $b4, $38, $c4, $59, $f7, $9d, $4e, $0a, $d0, $a2, $81, $6d   ; C3-B3
            .byte $67, $70, $89, $b2, $ed, $3b, $9c, $13, $a0, $45, $02, $da   ; C4-B4
            .byte $ce, $e0, $11, $64, $da, $76, $39, $26, $40, $89, $04, $b4   ; C5-B5
freq_hi:    .byte $00
            .byte $04, $04, $04, $05, $05, $05, $06, $06, $06, $07, $07, $08   ; C2-B2
            .byte $08, $09, $09, $0a, $0a, $0b, $0c, $0d, $0d, $0e, $0f, $10   ; C3-B3
            .byte $11, $12, $13, $14, $15, $17, $18, $1a, $1b, $1d, $1f, $20   ; C4-B4
            .byte $22, $24, $27, $29, $2b, $2e, $31, $34, $37, $3a, $3e, $41   ; C5-B5

; Subtune 1: A minor, F, C, G at an easy pace. Rows of melody, bass, harmony.
song1:
            .byte A4,   A2,   C4
            .byte HOLD, HOLD, HOLD
            .byte C5,   A3,   HOLD
            .byte HOLD, HOLD, E4
            .byte E5,   A2,   HOLD
            .byte D5,   HOLD, HOLD
            .byte C5,   A3,   C4
            .byte B4,   HOLD, HOLD

            .byte A4,   F2,   A3
            .byte HOLD, HOLD, HOLD
            .byte F4,   F3,   HOLD
            .byte HOLD, HOLD, C4
            .byte A4,   F2,   HOLD
            .byte C5,   HOLD, HOLD
            .byte A4,   F3,   A3
            .byte HOLD, HOLD, HOLD

            .byte G4,   C2,   E4
            .byte HOLD, HOLD, HOLD
            .byte E4,   C3,   HOLD
            .byte HOLD, HOLD, G4
            .byte G4,   C2,   HOLD
            .byte A4,   HOLD, HOLD
            .byte G4,   C3,   E4
            .byte E4,   HOLD, HOLD

            .byte D4,   G2,   B3
            .byte HOLD, HOLD, HOLD
            .byte G4,   G3,   HOLD
            .byte HOLD, HOLD, D4
            .byte B4,   G2,   HOLD
            .byte D5,   HOLD, HOLD
            .byte B4,   G3,   B3
            .byte G4,   HOLD, HOLD
            .byte END

; Subtune 2: D minor, B flat, C, A, faster, with a running bass.
song2:
            .byte D5,   D2,   F4
            .byte HOLD, D3,   HOLD
            .byte A4,   A2,   HOLD
            .byte HOLD, D3,   HOLD
            .byte F4,   D2,   A3
            .byte A4,   D3,   HOLD
            .byte D5,   A2,   HOLD
            .byte E5,   D3,   HOLD

            .byte F5,   As2,  D4
            .byte HOLD, As3,  HOLD
            .byte D5,   F2,   HOLD
            .byte HOLD, As3,  HOLD
            .byte As4,  As2,  F4
            .byte D5,   As3,  HOLD
            .byte F5,   F2,   HOLD
            .byte D5,   As3,  HOLD

            .byte E5,   C2,   E4
            .byte HOLD, C3,   HOLD
            .byte C5,   G2,   HOLD
            .byte HOLD, C3,   HOLD
            .byte G4,   C2,   G3
            .byte C5,   C3,   HOLD
            .byte E5,   G2,   HOLD
            .byte G5,   C3,   HOLD

            .byte Cs5,  A2,   Cs4
            .byte HOLD, A3,   HOLD
            .byte E5,   E2,   HOLD
            .byte HOLD, A3,   HOLD
            .byte A4,   A2,   E4
            .byte HOLD, A3,   HOLD
            .byte Cs5,  E3,   HOLD
            .byte E5,   Cs3,  HOLD
            .byte END

        .here

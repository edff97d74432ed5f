// The threaded run: one label per opcode, each running its handler (cpu.h) and jumping
// straight to the handler of the opcode it fetched. There is no central decode loop; the
// labels only differ in the opcode they instantiate.
#pragma once

#include "emulator/cpu.h"

namespace emu {

// Runs from the registers in `regs` until the run ends, and leaves the final registers
// there, with PC the address of the opcode of the instruction at which the run stopped.
template <class Config>
int run(Machine& machine, Registers& regs, int budget, uint64_t* counted_instructions = nullptr,
        uint64_t* counted_cycles = nullptr) {
  static const void* const dispatch[256] = {
      &&x00, &&x01, &&x02, &&x03, &&x04, &&x05, &&x06, &&x07, &&x08, &&x09, &&x0a, &&x0b, &&x0c, &&x0d, &&x0e, &&x0f,
      &&x10, &&x11, &&x12, &&x13, &&x14, &&x15, &&x16, &&x17, &&x18, &&x19, &&x1a, &&x1b, &&x1c, &&x1d, &&x1e, &&x1f,
      &&x20, &&x21, &&x22, &&x23, &&x24, &&x25, &&x26, &&x27, &&x28, &&x29, &&x2a, &&x2b, &&x2c, &&x2d, &&x2e, &&x2f,
      &&x30, &&x31, &&x32, &&x33, &&x34, &&x35, &&x36, &&x37, &&x38, &&x39, &&x3a, &&x3b, &&x3c, &&x3d, &&x3e, &&x3f,
      &&x40, &&x41, &&x42, &&x43, &&x44, &&x45, &&x46, &&x47, &&x48, &&x49, &&x4a, &&x4b, &&x4c, &&x4d, &&x4e, &&x4f,
      &&x50, &&x51, &&x52, &&x53, &&x54, &&x55, &&x56, &&x57, &&x58, &&x59, &&x5a, &&x5b, &&x5c, &&x5d, &&x5e, &&x5f,
      &&x60, &&x61, &&x62, &&x63, &&x64, &&x65, &&x66, &&x67, &&x68, &&x69, &&x6a, &&x6b, &&x6c, &&x6d, &&x6e, &&x6f,
      &&x70, &&x71, &&x72, &&x73, &&x74, &&x75, &&x76, &&x77, &&x78, &&x79, &&x7a, &&x7b, &&x7c, &&x7d, &&x7e, &&x7f,
      &&x80, &&x81, &&x82, &&x83, &&x84, &&x85, &&x86, &&x87, &&x88, &&x89, &&x8a, &&x8b, &&x8c, &&x8d, &&x8e, &&x8f,
      &&x90, &&x91, &&x92, &&x93, &&x94, &&x95, &&x96, &&x97, &&x98, &&x99, &&x9a, &&x9b, &&x9c, &&x9d, &&x9e, &&x9f,
      &&xa0, &&xa1, &&xa2, &&xa3, &&xa4, &&xa5, &&xa6, &&xa7, &&xa8, &&xa9, &&xaa, &&xab, &&xac, &&xad, &&xae, &&xaf,
      &&xb0, &&xb1, &&xb2, &&xb3, &&xb4, &&xb5, &&xb6, &&xb7, &&xb8, &&xb9, &&xba, &&xbb, &&xbc, &&xbd, &&xbe, &&xbf,
      &&xc0, &&xc1, &&xc2, &&xc3, &&xc4, &&xc5, &&xc6, &&xc7, &&xc8, &&xc9, &&xca, &&xcb, &&xcc, &&xcd, &&xce, &&xcf,
      &&xd0, &&xd1, &&xd2, &&xd3, &&xd4, &&xd5, &&xd6, &&xd7, &&xd8, &&xd9, &&xda, &&xdb, &&xdc, &&xdd, &&xde, &&xdf,
      &&xe0, &&xe1, &&xe2, &&xe3, &&xe4, &&xe5, &&xe6, &&xe7, &&xe8, &&xe9, &&xea, &&xeb, &&xec, &&xed, &&xee, &&xef,
      &&xf0, &&xf1, &&xf2, &&xf3, &&xf4, &&xf5, &&xf6, &&xf7, &&xf8, &&xf9, &&xfa, &&xfb, &&xfc, &&xfd, &&xfe, &&xff,
  };

  Cpu<Config> cpu{.m = machine, .budget = budget, .pc = regs.pc, .opcode = 0, .a = regs.a,
                  .x = regs.x, .y = regs.y, .s = regs.s, .n = 0, .z = 0, .v = 0, .carry = 0,
                  .other = 0};
  cpu.set_status(regs.p);
  if constexpr (Config::tracking) cpu.pc_sources = tracking::source_add(1, nullptr);
  cpu.fetch_next();
  goto *dispatch[cpu.opcode];

  // clang-format off
  x00: if (step<0x00>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x01: if (step<0x01>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x02: if (step<0x02>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x03: if (step<0x03>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x04: if (step<0x04>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x05: if (step<0x05>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x06: if (step<0x06>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x07: if (step<0x07>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x08: if (step<0x08>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x09: if (step<0x09>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0a: if (step<0x0a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0b: if (step<0x0b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0c: if (step<0x0c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0d: if (step<0x0d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0e: if (step<0x0e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x0f: if (step<0x0f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x10: if (step<0x10>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x11: if (step<0x11>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x12: if (step<0x12>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x13: if (step<0x13>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x14: if (step<0x14>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x15: if (step<0x15>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x16: if (step<0x16>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x17: if (step<0x17>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x18: if (step<0x18>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x19: if (step<0x19>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1a: if (step<0x1a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1b: if (step<0x1b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1c: if (step<0x1c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1d: if (step<0x1d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1e: if (step<0x1e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x1f: if (step<0x1f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x20: if (step<0x20>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x21: if (step<0x21>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x22: if (step<0x22>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x23: if (step<0x23>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x24: if (step<0x24>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x25: if (step<0x25>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x26: if (step<0x26>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x27: if (step<0x27>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x28: if (step<0x28>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x29: if (step<0x29>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2a: if (step<0x2a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2b: if (step<0x2b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2c: if (step<0x2c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2d: if (step<0x2d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2e: if (step<0x2e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x2f: if (step<0x2f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x30: if (step<0x30>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x31: if (step<0x31>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x32: if (step<0x32>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x33: if (step<0x33>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x34: if (step<0x34>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x35: if (step<0x35>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x36: if (step<0x36>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x37: if (step<0x37>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x38: if (step<0x38>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x39: if (step<0x39>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3a: if (step<0x3a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3b: if (step<0x3b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3c: if (step<0x3c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3d: if (step<0x3d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3e: if (step<0x3e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x3f: if (step<0x3f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x40: if (step<0x40>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x41: if (step<0x41>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x42: if (step<0x42>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x43: if (step<0x43>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x44: if (step<0x44>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x45: if (step<0x45>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x46: if (step<0x46>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x47: if (step<0x47>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x48: if (step<0x48>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x49: if (step<0x49>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4a: if (step<0x4a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4b: if (step<0x4b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4c: if (step<0x4c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4d: if (step<0x4d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4e: if (step<0x4e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x4f: if (step<0x4f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x50: if (step<0x50>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x51: if (step<0x51>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x52: if (step<0x52>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x53: if (step<0x53>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x54: if (step<0x54>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x55: if (step<0x55>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x56: if (step<0x56>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x57: if (step<0x57>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x58: if (step<0x58>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x59: if (step<0x59>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5a: if (step<0x5a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5b: if (step<0x5b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5c: if (step<0x5c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5d: if (step<0x5d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5e: if (step<0x5e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x5f: if (step<0x5f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x60: if (step<0x60>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x61: if (step<0x61>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x62: if (step<0x62>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x63: if (step<0x63>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x64: if (step<0x64>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x65: if (step<0x65>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x66: if (step<0x66>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x67: if (step<0x67>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x68: if (step<0x68>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x69: if (step<0x69>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6a: if (step<0x6a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6b: if (step<0x6b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6c: if (step<0x6c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6d: if (step<0x6d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6e: if (step<0x6e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x6f: if (step<0x6f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x70: if (step<0x70>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x71: if (step<0x71>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x72: if (step<0x72>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x73: if (step<0x73>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x74: if (step<0x74>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x75: if (step<0x75>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x76: if (step<0x76>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x77: if (step<0x77>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x78: if (step<0x78>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x79: if (step<0x79>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7a: if (step<0x7a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7b: if (step<0x7b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7c: if (step<0x7c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7d: if (step<0x7d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7e: if (step<0x7e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x7f: if (step<0x7f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x80: if (step<0x80>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x81: if (step<0x81>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x82: if (step<0x82>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x83: if (step<0x83>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x84: if (step<0x84>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x85: if (step<0x85>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x86: if (step<0x86>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x87: if (step<0x87>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x88: if (step<0x88>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x89: if (step<0x89>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8a: if (step<0x8a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8b: if (step<0x8b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8c: if (step<0x8c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8d: if (step<0x8d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8e: if (step<0x8e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x8f: if (step<0x8f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x90: if (step<0x90>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x91: if (step<0x91>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x92: if (step<0x92>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x93: if (step<0x93>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x94: if (step<0x94>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x95: if (step<0x95>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x96: if (step<0x96>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x97: if (step<0x97>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x98: if (step<0x98>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x99: if (step<0x99>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9a: if (step<0x9a>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9b: if (step<0x9b>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9c: if (step<0x9c>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9d: if (step<0x9d>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9e: if (step<0x9e>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  x9f: if (step<0x9f>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa0: if (step<0xa0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa1: if (step<0xa1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa2: if (step<0xa2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa3: if (step<0xa3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa4: if (step<0xa4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa5: if (step<0xa5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa6: if (step<0xa6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa7: if (step<0xa7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa8: if (step<0xa8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xa9: if (step<0xa9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xaa: if (step<0xaa>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xab: if (step<0xab>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xac: if (step<0xac>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xad: if (step<0xad>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xae: if (step<0xae>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xaf: if (step<0xaf>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb0: if (step<0xb0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb1: if (step<0xb1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb2: if (step<0xb2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb3: if (step<0xb3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb4: if (step<0xb4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb5: if (step<0xb5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb6: if (step<0xb6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb7: if (step<0xb7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb8: if (step<0xb8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xb9: if (step<0xb9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xba: if (step<0xba>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xbb: if (step<0xbb>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xbc: if (step<0xbc>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xbd: if (step<0xbd>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xbe: if (step<0xbe>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xbf: if (step<0xbf>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc0: if (step<0xc0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc1: if (step<0xc1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc2: if (step<0xc2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc3: if (step<0xc3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc4: if (step<0xc4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc5: if (step<0xc5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc6: if (step<0xc6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc7: if (step<0xc7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc8: if (step<0xc8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xc9: if (step<0xc9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xca: if (step<0xca>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xcb: if (step<0xcb>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xcc: if (step<0xcc>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xcd: if (step<0xcd>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xce: if (step<0xce>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xcf: if (step<0xcf>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd0: if (step<0xd0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd1: if (step<0xd1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd2: if (step<0xd2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd3: if (step<0xd3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd4: if (step<0xd4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd5: if (step<0xd5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd6: if (step<0xd6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd7: if (step<0xd7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd8: if (step<0xd8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xd9: if (step<0xd9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xda: if (step<0xda>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xdb: if (step<0xdb>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xdc: if (step<0xdc>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xdd: if (step<0xdd>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xde: if (step<0xde>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xdf: if (step<0xdf>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe0: if (step<0xe0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe1: if (step<0xe1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe2: if (step<0xe2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe3: if (step<0xe3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe4: if (step<0xe4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe5: if (step<0xe5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe6: if (step<0xe6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe7: if (step<0xe7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe8: if (step<0xe8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xe9: if (step<0xe9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xea: if (step<0xea>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xeb: if (step<0xeb>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xec: if (step<0xec>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xed: if (step<0xed>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xee: if (step<0xee>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xef: if (step<0xef>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf0: if (step<0xf0>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf1: if (step<0xf1>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf2: if (step<0xf2>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf3: if (step<0xf3>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf4: if (step<0xf4>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf5: if (step<0xf5>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf6: if (step<0xf6>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf7: if (step<0xf7>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf8: if (step<0xf8>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xf9: if (step<0xf9>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xfa: if (step<0xfa>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xfb: if (step<0xfb>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xfc: if (step<0xfc>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xfd: if (step<0xfd>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xfe: if (step<0xfe>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  xff: if (step<0xff>(cpu)) goto stopped; goto *dispatch[cpu.opcode];
  // clang-format on

stopped:
  regs = Registers{.pc = cpu.stop_pc, .a = cpu.a, .x = cpu.x, .y = cpu.y, .s = cpu.s,
                   .p = cpu.status()};
  last_stop_pc = cpu.stop_pc;
  last_stop_opcode = cpu.opcode;
  if constexpr (Config::counting) {
    *counted_instructions += cpu.instructions;
    *counted_cycles += cpu.cycles;
  } else {
    (void)counted_instructions, (void)counted_cycles;
  }
  return cpu.result;
}

}  // namespace emu

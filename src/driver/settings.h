// Program-wide settings: written only while the command line is parsed, read everywhere.
#pragma once

namespace driver {

inline int dest_page = 0x10;
inline int zp_first = 0x80;
inline int zp_last = 0xff;
inline int zp_reloc_enabled = 1;
inline int src_first_page = -1;  // -1: the range comes from the SID file
inline int src_last_page = -1;
inline int tolerance = 2;
inline int strict = 0;
inline int force = 0;
inline int undocumented = 0;  // execute the stable undocumented opcodes
inline int verbosity = 0;
inline int quiet = 0;
inline int frames = 100000;
inline int nmi_calls = 200;      // validated, no further effect
inline int init_cycles = 1000000;
inline int play_cycles = 20000;
inline int nmi_cycles = 1000;    // validated, no further effect

}  // namespace driver

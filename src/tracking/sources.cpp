// placeholder until tracking lands
#include "tracking/reloc.h"
namespace tracking {
void sources_init() {}
SourceList source_add(uint16_t, SourceList) { return nullptr; }
void arenas_reclaim(const emu::Machine&) {}
void arenas_free() {}
int arena_count() { return 0; }
void mark_sources_static(SourceList) {}
void use_address(uint16_t, SourceList, SourceList, SourceList) {}
void use_zp_address(SourceList, SourceList, uint8_t) {}
void note_comparison(uint8_t, SourceList, uint8_t, SourceList) {}
void sum_rule(SourceList, uint8_t) {}
}  // namespace tracking

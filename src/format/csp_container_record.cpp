/*
 * Fills the initial container record that formatting stores: zeros first, then the magic value and
 * five fields at their fixed offsets.
 */
#include "format/csp_container_record.h"

#include <cstring>

#include "keys/key_records.h"

namespace vexa::format::csp_record {

void BuildInitial(uint8_t (&record)[kSize]) noexcept {
  // Every byte not set below stays zero.
  std::memset(record, 0, sizeof record);
  keys::WriteU32(record + kMagic, kMagicValue);
  keys::WriteU32(record + kField140, kField140Initial);
  record[kField144] = kField144Initial;
  keys::WriteU32(record + kField148, kField148Initial);
  keys::WriteU32(record + kField152, kField152Initial);
  record[kField156] = kField156Initial;
}

}  // namespace vexa::format::csp_record

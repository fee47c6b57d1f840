// The headers of the data-type files (.DB, .XGn) and the fixed part shared with the index files
// (.PX, .YGn). Internal to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pxwriter/byte_order.h"
#include "tools/pxwriter/fields.h"

namespace pmx::pxwriter::detail {

constexpr std::size_t kHeaderUnit = 0x800;  // headers are a multiple of 2 KiB
constexpr std::size_t kTableNameLen = 261;  // level 7
constexpr std::uint8_t kVersionLevel7 = 0x0C;

struct FileCounts {
  std::uint32_t numRecords = 0;
  std::uint16_t blocks = 0;  // used == total: the writer leaves no free blocks
  std::uint16_t firstBlock = 0;
  std::uint16_t lastBlock = 0;
};

// The header byte of a language-driver name (0 for a name not listed).
std::uint8_t SortOrderByte(const std::string& id);

// The first bytes every header shares: record size, header size, file type, block size, counts.
void PutFixedPart(ByteVec& h, std::uint8_t fileType, std::uint16_t recordSize, std::uint8_t blockCode,
                  const FileCounts& c, std::uint8_t sortByte);

struct DataHeader {
  std::uint8_t fileType = 2;
  std::uint16_t recordSize = 0;
  std::uint8_t blockCode = 4;
  FileCounts counts;
  std::vector<Column> columns;
  std::vector<ByteVec> names;  // encoded field names
  std::vector<std::uint16_t> fieldNumbers;
  std::uint16_t keyFields = 0;
  std::uint32_t autoInc = 0;
  std::uint8_t indexFieldNumber = 0;
  std::uint8_t indexFlags = 0;
  ByteVec indexName;  // .XGn only
  ByteVec tableName;
  std::string sortOrderId;
  std::uint16_t codePage = 1252;
  std::uint32_t updateTime = 0;
};

// The header size for `used` bytes: whole 2 KiB units. Throws WriteError past 0xF800.
std::size_t RoundHeader(std::size_t used);

ByteVec BuildDataHeader(const DataHeader& d);

}  // namespace pmx::pxwriter::detail

// The table storage over our Paradox reader: aliases from the alias registry, tables found in the
// alias's directory by name (letter case ignored), read-only, memos read only when asked for.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/alias.h"
#include "data/paradox/paradox.h"
#include "data/row_source.h"

namespace pmx::data {

class ParadoxStorage final : public Storage {
 public:
  explicit ParadoxStorage(AliasRegistry registry) : registry_(std::move(registry)) {}
  // Over the registry in force (PARADOX_ALIAS_FILE or the platform's default location).
  static std::unique_ptr<ParadoxStorage> FromEnvironment();

  bool AliasExists(const std::string& alias) const override;
  std::vector<std::string> AliasParams(const std::string& alias) const override;
  // Resolves the alias to its PATH directory and opens the table there. Throws StorageError
  // naming the alias, directory or file: no such alias, no PATH, a PATH holding a NUL byte, no
  // directory, no table file, no index of that name, a corrupt file.
  std::unique_ptr<RowSource> OpenTable(const std::string& alias, const std::string& tableName,
                                       const std::string& indexName) const override;

  // Opens a table of a directory directly (tools and tests).
  static std::unique_ptr<RowSource> OpenInDirectory(const std::filesystem::path& directory,
                                                    const std::string& tableName,
                                                    const std::string& indexName = {});

  // The stored names of the five tables that `directory` lacks (file names compared without
  // regard to letter case): empty for a database folder. Opens no file.
  static std::vector<std::string> MissingTables(const std::filesystem::path& directory);

  const AliasRegistry& registry() const { return registry_; }

 private:
  AliasRegistry registry_;
};

// The stored kind of a Paradox field type.
StoredKind StoredKindOf(paradox::FieldType type);

}  // namespace pmx::data

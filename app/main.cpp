// PMX_Velmora_Converter: the desktop program over the analyzer's Paradox tables.
#include "app/startup.h"
#include "data/paradox_storage.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  // Every data set chosen builds and drops its curves' buffers anew.
  pmx::platform::KeepFreedMemoryForReuse();
  return pmx::app::RunVelmora(
      argc, argv,
      [] { return std::unique_ptr<pmx::data::Storage>(pmx::data::ParadoxStorage::FromEnvironment()); },
      [] { return pmx::app::EnsureDatabaseAlias(pmx::data::AliasRegistry::DefaultFile()); });
}

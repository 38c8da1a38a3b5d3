// Packs one folder with Archive::AddFolder, as the reporter packs an attached
// folder, so the archive benchmark can time the library beside vxarc create.
// Usage: archive_addfolder ARCHIVE FOLDER (entries named below the folder's
// parent). Exit code 0 when the archive was written.
#include <cstdio>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Framework.h"
#include "Core/Lib/Serialization/JsonValue.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Zips/Archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: archive_addfolder ARCHIVE FOLDER\n");
    return 2;
  }
  static const tchar* const kArguments[] = {u"archive_addfolder", u"-noLogToDisk"};
  Framework_PreInit(kArguments, 2, kFrameworkNoAutoHelp);
  Framework_Init(kArguments, 2);
  bool written = false;
  {
    FromUtf8 archiveArgument(NarrowStringRef(argv[1]), TextForm::kSystemName);
    FromUtf8 folderArgument(NarrowStringRef(argv[2]), TextForm::kSystemName);
    String archivePath = FS_Core::MakeAbsolutePath(archiveArgument.Ref());
    String folder = FS_Core::MakeAbsolutePath(folderArgument.Ref());
    Archive archive;
    if (archive.Create(archivePath)) {
      bool added = archive.AddFolder(folder, FS_Core::GetParentFolder(folder));
      written = archive.Close(added);
    }
  }
  JsonValue::Shutdown();
  Framework_Shutdown();
  return written ? 0 : 1;
}

// Printed lines travel to a listening tool as IPC records ("LOG\0", 32-bit
// little-endian length, UTF-16LE text) and land in the log file as UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "LoopbackListener.h"

namespace {

struct IpcRecord {
  std::string channel;
  std::u16string text;
};

// Splits the received bytes into records; false when they do not parse.
bool ParseRecords(const std::string& bytes, std::vector<IpcRecord>& records) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t zero = bytes.find('\0', at);
    if (zero == std::string::npos || zero + 5 > bytes.size()) return false;
    IpcRecord record;
    record.channel = bytes.substr(at, zero - at);
    const uint8* length = reinterpret_cast<const uint8*>(bytes.data() + zero + 1);
    uint32 size = uint32(length[0]) | uint32(length[1]) << 8 | uint32(length[2]) << 16 |
                  uint32(length[3]) << 24;
    size_t payload = zero + 5;
    if (size % 2 != 0 || payload + size > bytes.size()) return false;
    for (size_t i = 0; i < size; i += 2) {
      uint8 low = uint8(bytes[payload + i]);
      uint8 high = uint8(bytes[payload + i + 1]);
      record.text += char16_t(low | high << 8);
    }
    records.push_back(record);
    at = payload + size;
  }
  return true;
}

std::u16string ToU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(IpcOutput, PrintedLinesReachListenerAndLogFile) {
  LoopbackListener listener;
  std::filesystem::path logPath = std::filesystem::temp_directory_path() /
      ("vx_ipc_output_" + std::to_string(std::random_device{}()) + ".log");

  Format port(_("{0}"));
  port << uint32(listener.Port());
  String portText(port.ToString());
  String logText(NarrowStringRef(logPath.string().c_str()));
  const tchar* argv[] = {u"IpcOutputTest", u"-host",    u"127.0.0.1",   u"-port",
                         portText.Data(),  u"-logFile", logText.Data()};
  Output_Init(int32(sizeof(argv) / sizeof(argv[0])), argv);
  ASSERT_TRUE(listener.Accept());

  const std::u16string plain = u"plain line\n";
  // Latin, Greek, a BMP symbol and a character outside the BMP (surrogates).
  const std::u16string international = u"Gr\u00fc\u00dfe \u03b1\u03b2 \u20ac \U0001F600\n";
  Output_Print(StringRef(plain.data(), int32(plain.size())));
  Output_Print(StringRef(international.data(), int32(international.size())));
  Output_Error(_("it broke"));
  Output_Shutdown();

  std::vector<IpcRecord> records;
  ASSERT_TRUE(ParseRecords(listener.ReceiveAll(), records));
  std::vector<std::u16string> lines;
  for (const IpcRecord& record : records) {
    EXPECT_EQ(record.channel, "LOG");
    if (!record.text.empty()) lines.push_back(record.text);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], plain);
  EXPECT_EQ(lines[1], international);
  EXPECT_EQ(lines[2], ToU16("## ERROR: it broke\n"));

  std::ifstream file(logPath, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  file.close();
  std::filesystem::remove(logPath);
  EXPECT_EQ(content.str(),
            "plain line\n"
            "Gr\xc3\xbc\xc3\x9f" "e \xce\xb1\xce\xb2 \xe2\x82\xac \xf0\x9f\x98\x80\n"
            "## ERROR: it broke\n");
}

TEST(IpcOutput, NoListenerMeansRecordsAreDropped) {
  uint16 closedPort;
  {
    LoopbackListener gone;
    closedPort = gone.Port();
  }
  Format port(_("{0}"));
  port << uint32(closedPort);
  String portText(port.ToString());
  const tchar* argv[] = {u"IpcOutputTest", u"-noLogToDisk", u"-host", u"127.0.0.1", u"-port",
                         portText.Data()};
  Output_Init(int32(sizeof(argv) / sizeof(argv[0])), argv);
  EXPECT_FALSE(Output_SendIpc("LOG", "x", 1));
  Output_Print(_("still printed locally\n"));
  Output_Shutdown();
}

}  // namespace

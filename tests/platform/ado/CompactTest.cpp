// Compaction into a new file, its refusals, and a failure just before the rename.
#include "AdoFixture.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"

using namespace Ado;

TEST_F(AdoTest, CompactWritesAWholeCopyAndLeavesTheSource) {
  {
    // The block ends before compaction so that the test no longer holds its connection to the
    // source.
    auto C = CreateDemo(50);
    C->Execute("DELETE FROM Table1 WHERE ID > 5");
  }
  int64_t Before = FileSize(File);
  std::string Dest = Dir / "copy.mdb";
  JetEngine Engine;
  Engine.CompactDatabase(Cs(), Cs(Dest));
  // Compaction must not shrink the source itself, although 45 of its 50 rows are gone.
  EXPECT_EQ(FileSize(File), Before);
  auto R = OpenTable(Connect(Dest));
  EXPECT_EQ(R->RecordCount(), 5);
  R->MoveLast();
  // CreateDemo gives row N a ZIP of N letters, so five letters show that row 5 came over whole.
  EXPECT_EQ(R->Fields()["ZIP"].Value().Bytes(), "zzzzz");
  EXPECT_EQ(FindFiles(Dir.Path(), "*.tmp", faAnyFile).size(), 0u);
}

TEST_F(AdoTest, CompactRefusalsLeaveEverythingAsItWas) {
  CreateDemo(3).reset();
  std::string Dest = Dir / "copy.mdb";
  JetEngine Engine;
  struct Case {
    std::string Source, Destination;
    const char* Message;
  } Cases[] = {
      {Cs(), Cs(Dest) + ";Jet OLEDB:Encrypt Database=True",
       "Encryption is not supported: this provider does not encrypt databases, so the copy is not "
       "made."},
      {Cs(), Cs(Dest) + ";Jet OLEDB:Database Password=new",
       "Database passwords are not supported: this provider does not encrypt, so a password would "
       "protect nothing."},
      {Cs(), Cs(File), "Database already exists."},
      {Cs(Dir / "none.mdb"), Cs(Dest), nullptr},
  };
  // A null Message marks the case whose text holds the scratch path and so cannot be a constant.
  // After each refusal the destination must still be missing.
  for (auto& K : Cases) {
    std::string M = OleMessage([&] { Engine.CompactDatabase(K.Source, K.Destination); });
    if (K.Message)
      EXPECT_EQ(M, K.Message);
    else
      EXPECT_EQ(M, "Could not find file '" + Dir / "none.mdb" + "'");
    EXPECT_FALSE(FileExists(Dest));
  }
  Engine.CompactDatabase(Cs(),
                         Cs(Dest) + ";Jet OLEDB:Encrypt Database=False;Jet OLEDB:Engine Type=5");
  EXPECT_TRUE(FileExists(Dest));
}

TEST_F(AdoTest, FailureBeforeTheRenameLeavesNoDestinationAndNoTemporaryFile) {
  CreateDemo(3).reset();
  std::string Dest = Dir / "copy.mdb";
  JetEngine Engine;
  std::string Seen;
  // The hook gets the path of the filled temporary file; throwing here plays a disk failure, after
  // which the engine must delete that file and let the exception through.
  Engine.BeforeRename = [&](const std::string& Temp) {
    Seen = Temp;
    EXPECT_GT(FileSize(Temp), 0);
    throw EWriteError("disk full");
  };
  EXPECT_THROW(Engine.CompactDatabase(Cs(), Cs(Dest)), EWriteError);
  EXPECT_FALSE(FileExists(Dest));
  EXPECT_FALSE(FileExists(Seen));
  // The temporary file has to sit in the destination's folder, since a rename cannot move a file
  // to another file system.
  EXPECT_EQ(ExtractFilePath(Seen), ExtractFilePath(Dest));
  EXPECT_EQ(OpenTable(Connect())->RecordCount(), 3);
}

TEST_F(AdoTest, CompactOfAFileThatIsNotADatabaseFails) {
  std::string Bad = Dir / "bad.mdb";
  // The stream is a temporary object, so the file is closed at the end of this statement, before
  // the engine reads it.
  TFileStream(Bad, fmCreate).WriteString(std::string(4096, 'x'));
  JetEngine Engine;
  EXPECT_EQ(OleMessage([&] { Engine.CompactDatabase(Cs(Bad), Cs(Dir / "out.mdb")); }),
            "Unrecognized database format '" + Bad + "'");
  EXPECT_FALSE(FileExists(Dir / "out.mdb"));
}

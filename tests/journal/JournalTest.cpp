// The job journal on real SQLite files: schema versions, data kept once per content, a full
// or unusable journal, several processes at once; and jobs against the simulated radio: the
// backup before the write, a write cut half-way, the write-back that makes the radio whole;
// the journal server a line's benches share.

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef FLASHWRIGHT_PG_CLUSTER
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "RadioSim.h"
#include "core/Progress.h"
#include "core/Status.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "journal/JournalSender.h"
#include "journal/ServerJournal.h"
#include "radiodata/WriteRadio.h"
#include "serial/PortMap.h"
#include "support/FakeClockScope.h"
#include "support/FullUpgradeSetup.h"
#include "support/JournalJobs.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "workflow/Job.h"

namespace fw {
namespace {

using sim::FramedLinkResponder;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs `sql` on the file directly, as another program would.
int64_t RawQuery(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    value = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

JournalJob NewJob(const std::string& key) {
  return test::NewJournalJob(key);
}

TEST(Journal, AFileOfTheFirstSchemaIsMigratedAndKeepsItsJobs) {
  test::TempDir dir;
  const std::string path = dir.Path() + "journal.db";
  std::string error;
  int64_t id = 0;
  {
    auto first = Journal::Open(path, error, 1);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->SchemaVersion(), 1);
    JournalJob job = NewJob("radio-1");
    ASSERT_TRUE(first->BeginJob(job));
    id = job.id;
  }
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM sqlite_master WHERE name='jobs_radio'"), 0);
  auto journal = Journal::Open(path, error);
  ASSERT_TRUE(journal) << error;
  EXPECT_EQ(journal->SchemaVersion(), kJournalSchemaVersion);
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM sqlite_master WHERE name='jobs_radio'"), 1);
  const std::optional<JournalJob> kept = journal->LoadJob(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->radioKey, "radio-1");
  // A second opening finds nothing left to do.
  journal.reset();
  ASSERT_TRUE(Journal::Open(path, error)) << error;
}

TEST(Journal, AFileOfANewerVersionIsRefusedAndLeftUntouched) {
  test::TempDir dir;
  const std::string path = dir.Path() + "journal.db";
  std::string error;
  {
    auto journal = Journal::Open(path, error);
    ASSERT_TRUE(journal) << error;
    JournalJob job = NewJob("k");
    ASSERT_TRUE(journal->BeginJob(job));
  }
  RawQuery(path, "PRAGMA user_version=" + std::to_string(kJournalSchemaVersion + 7));
  const std::vector<uint8_t> before = FileBytes(path);
  EXPECT_FALSE(Journal::Open(path, error));
  EXPECT_NE(error.find("newer version"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(FileBytes(path), before);
}

TEST(Journal, ANameThatCannotBeAFileIsRefusedNamingIt) {
  test::TempDir dir;
  dir.Write("plain", std::string("not a folder"));
  std::string error;
  EXPECT_FALSE(Journal::Open(dir.Path() + "plain/journal.db", error));
  EXPECT_NE(error.find("plain/journal.db"), std::string::npos) << error;
  // A file that is no database at all is refused too, not overwritten.
  const std::string junk = dir.Write("junk.db", std::string(4096, 'x'));
  EXPECT_FALSE(Journal::Open(junk, error));
  EXPECT_EQ(FileBytes(junk), std::vector<uint8_t>(4096, 'x'));
}

TEST(Journal, DataIsKeptOncePerContentCompressedAndReadBackExactly) {
  test::TempDir dir;
  std::string error;
  auto journal = Journal::Open(dir.Path() + "journal.db", error);
  ASSERT_TRUE(journal) << error;
  // Radio data is mostly repeated settings: compressible, not trivially so.
  std::vector<uint8_t> read = test::FullUpgradeSetup::Pattern(129976, 5);
  for (size_t i = 0; i < read.size(); i += 4) {
    read[i] = 0xFF;
  }
  std::vector<uint8_t> converted = read;
  converted[766] = 0x09;
  JournalJob a = NewJob("k");
  JournalJob b = NewJob("k");
  ASSERT_TRUE(journal->BeginJob(a));
  ASSERT_TRUE(journal->BeginJob(b));
  ASSERT_TRUE(journal->SaveBackup(a, read, converted));
  ASSERT_TRUE(journal->SaveBackup(b, read, converted));
  EXPECT_EQ(a.readSha256, Sha256Hex(read));
  const std::string path = journal->Path();
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM blobs"), 2);
  EXPECT_LT(RawQuery(path, "SELECT sum(length(zdata)) FROM blobs"),
            static_cast<int64_t>(read.size()));

  const std::optional<JournalBackup> back = journal->LoadBackup(b.id, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->readData, read);
  EXPECT_EQ(back->converted, converted);

  // A record damaged on the disk is refused, never written to a radio.
  RawQuery(path,
           "UPDATE blobs SET zdata=x'789c0300000000' WHERE sha256='" + Sha256Hex(converted) + "'");
  EXPECT_FALSE(journal->LoadBackup(b.id, error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(Journal, AFullJournalRefusesTheBackupAndKeepsTheRecordAsItWas) {
  test::TempDir dir;
  std::string error;
  auto journal = Journal::Open(dir.Path() + "journal.db", error);
  ASSERT_TRUE(journal) << error;
  JournalJob job = NewJob("k");
  ASSERT_TRUE(journal->BeginJob(job));
  journal->LimitPagesForTest(
      static_cast<int>(RawQuery(journal->Path(), "PRAGMA page_count")));  // no page more
  // Data that does not compress: it cannot hide in the pages the file has.
  std::mt19937 random(9);
  std::vector<uint8_t> data(129976);
  for (uint8_t& b : data) {
    b = static_cast<uint8_t>(random());
  }
  EXPECT_FALSE(journal->SaveBackup(job, data, data));
  EXPECT_NE(journal->LastError().find("full"), std::string::npos) << journal->LastError();
  EXPECT_TRUE(job.backup.empty());
  EXPECT_FALSE(job.writeStarted);
  const std::optional<JournalJob> stored = journal->LoadJob(job.id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->convertedSha256.empty());
}

TEST(Journal, AnUnfinishedWriteIsFoundUntilALaterJobCompletesOne) {
  test::TempDir dir;
  std::string error;
  auto journal = Journal::Open(dir.Path() + "journal.db", error);
  ASSERT_TRUE(journal) << error;
  const std::vector<uint8_t> data(1000, 7);
  JournalJob cut = NewJob("radio-A");
  ASSERT_TRUE(journal->BeginJob(cut));
  ASSERT_TRUE(journal->SaveBackup(cut, data, data));
  cut.result = "failed";
  ASSERT_TRUE(journal->UpdateJob(cut));
  // A later job of the same radio that failed before writing changes nothing.
  JournalJob later = NewJob("radio-A");
  ASSERT_TRUE(journal->BeginJob(later));
  later.result = "failed";
  ASSERT_TRUE(journal->UpdateJob(later));

  EXPECT_EQ(journal->UnfinishedWrite("radio-A", 0), cut.id);
  EXPECT_FALSE(journal->UnfinishedWrite("radio-B", 0));
  EXPECT_FALSE(journal->UnfinishedWrite("radio-A", cut.id));
  // A job of that radio that completed its write makes the radio whole.
  JournalJob mended = NewJob("radio-A");
  ASSERT_TRUE(journal->BeginJob(mended));
  ASSERT_TRUE(journal->SaveBackup(mended, data, data));
  mended.writeCompleted = true;
  ASSERT_TRUE(journal->UpdateJob(mended));
  EXPECT_FALSE(journal->UnfinishedWrite("radio-A", 0));
}

TEST(Journal, ARunningRecordOfAProcessThatHasGoneReadsAsInterrupted) {
  test::TempDir dir;
  std::string error;
  auto journal = Journal::Open(dir.Path() + "journal.db", error);
  ASSERT_TRUE(journal) << error;
  JournalJob mine = NewJob("k");
  JournalJob gone = NewJob("k");
  gone.pid = 0x3FFFFFF0;  // no such process
  ASSERT_TRUE(journal->BeginJob(mine));
  ASSERT_TRUE(journal->BeginJob(gone));
  EXPECT_EQ(journal->LoadJob(mine.id)->result, "running");
  EXPECT_EQ(journal->LoadJob(gone.id)->result, "interrupted");
  EXPECT_EQ(journal->MarkInterrupted(), 1);
  EXPECT_EQ(
      RawQuery(journal->Path(), "SELECT count(*) FROM jobs WHERE result='interrupted' AND id=" +
                                    std::to_string(gone.id)),
      1);
}

#ifndef _WIN32
TEST(Journal, TwoProcessesWriteOneJournalAtOnce) {
  test::TempDir dir;
  const std::string path = dir.Path() + "journal.db";
  constexpr int kJobs = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto journal = Journal::Open(path, error);
      int ok = journal ? 0 : 1;
      if (!journal) {
        std::fprintf(stderr, "process %d: %s\n", p, error.c_str());
      }
      for (int i = 0; journal && i < kJobs; ++i) {
        JournalJob job = NewJob("p" + std::to_string(p));
        std::vector<uint8_t> data(20000, static_cast<uint8_t>(i));
        data[0] = static_cast<uint8_t>(p);
        if (!journal->BeginJob(job) || !journal->SaveBackup(job, data, data)) {
          ok = 2;
        }
        job.result = "success";
        ok = journal->UpdateJob(job) ? ok : 3;
      }
      _exit(ok);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM jobs WHERE result='success'"), 2 * kJobs);
  EXPECT_EQ(RawQuery(path, "SELECT count(DISTINCT uid) FROM jobs"), 2 * kJobs);
  EXPECT_EQ(RawQuery(path, "SELECT count(*) FROM blobs"), 2 * kJobs);
}
#endif

// A full job against the simulated radio with a journal in a scratch folder.
struct JournalJobFixture : ::testing::Test {
  static constexpr int kPort = 5;
  void SetUp() override {
    state.SetView(&view);
    setup.Build(state);
    clock.Attach(state.job.clock);
    journal = OpenJournal(setup.dir.Path() + "records/journal.db");
    ASSERT_TRUE(journal.journal) << journal.problem;
    recorder = AttachJournal(state, journal, &view, "test");
  }
  void TearDown() override { GlobalPortMap().ClearExplicit(); }

  void NewRadio() {
    radio = std::make_unique<sim::RadioSim>(setup.config);
    setup.SeedRadio(*radio);
    const std::string device = GlobalPortMap().DevicePath(kPort).empty()
                                   ? std::string("sim-journal-radio")
                                   : GlobalPortMap().DevicePath(kPort);
    state.downloadPort.UseChannel(radio->NewChannel(device));
    state.radioLink.Port().UseChannel(radio->NewChannel(device));
    GlobalPortMap().SetExplicit(kPort, device);
  }
  void Run(bool writeBackJob = false) {
    JobInputs in;
    in.portNumber = kPort;
    in.hexFilePath = state.hexFilePath;
    (void)writeBackJob;
    ASSERT_TRUE(StartJob(state, in));
    for (int i = 0; i < 120000 && JobRunning(state); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(JobRunning(state));
    JoinJob(state);
  }
  std::vector<uint8_t> RadioData() {
    return radio->WithLink(
        [](FramedLinkResponder& r) { return r.MemoryImage(FramedLinkResponder::Memory::kData); });
  }
  bool Prefix(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& data) {
    return data.size() >= expected.size() &&
           std::equal(expected.begin(), expected.end(), data.begin());
  }

  test::FakeClockScope clock;
  test::FullUpgradeSetup setup;
  test::RecordingView view;
  JournalHandle journal;
  std::shared_ptr<JournalRecorder> recorder;
  std::unique_ptr<sim::RadioSim> radio;
  UpgradeState state;  // last: destroyed (and its worker joined) first
};

TEST_F(JournalJobFixture, AJobIsRecordedWithItsRadioFilesStepsAndBackup) {
  NewRadio();
  Run();
  ASSERT_EQ(state.resultOk.load(), 1);
  const std::optional<JournalJob> job = journal.journal->LoadJob(recorder->JobId());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->result, "success");
  EXPECT_EQ(job->kind, "full");
  EXPECT_EQ(job->port, kPort);
  EXPECT_EQ(job->identityText, test::FullUpgradeSetup::kIdentifier);
  EXPECT_EQ(job->area, "3");
  EXPECT_EQ(job->backup, "saved");
  EXPECT_TRUE(job->writeCompleted);
  ASSERT_EQ(job->steps.size(), 7u);  // no chip update in this job
  EXPECT_EQ(job->steps[5].text, "Write the radio completed!");
  EXPECT_EQ(job->steps[5].mark, "done");
  bool imageNamed = false;
  for (const JournalFile& f : job->files) {
    if (f.role == "image") {
      imageNamed =
          f.sha256 == Sha256Hex(setup.image) && f.size == static_cast<int64_t>(setup.image.size());
    }
  }
  EXPECT_TRUE(imageNamed);
  // The backup holds what the radio held before and exactly what it holds now.
  std::string error;
  const std::optional<JournalBackup> backup = journal.journal->LoadBackup(job->id, error);
  ASSERT_TRUE(backup) << error;
  EXPECT_EQ(backup->readData, setup.oldData);
  EXPECT_EQ(backup->converted, setup.ExpectedData());
  EXPECT_TRUE(Prefix(backup->converted, RadioData()));
}

TEST_F(JournalJobFixture, AWriteCutHalfWayIsSavedAdvisedAndWrittenBackByteForByte) {
  NewRadio();
  // The line dies after 300 data blocks (60000 of the 129976 bytes).
  radio->WithLink([](FramedLinkResponder& r) {
    r.InjectFault(FramedLinkResponder::Command::kWriteBlock, FramedLinkResponder::Fault::kSilence,
                  300);
  });
  Run();
  ASSERT_EQ(state.resultOk.load(), 0);
  const int64_t cutJob = recorder->JobId();
  EXPECT_EQ(state.backupJobId.load(), cutJob);
  EXPECT_FALSE(Prefix(setup.ExpectedData(), RadioData()));
  // The communication error the window shows names the saved job and the command.
  HandleJobEvent(state, CommErrorEvent{CommError::WriteBlock});
  ASSERT_FALSE(view.Boxes().empty());
  EXPECT_EQ(view.Boxes().back().text, "Communication error, Please retry!");
  EXPECT_NE(view.Boxes().back().detail.find("--port 5 --restore " + std::to_string(cutJob)),
            std::string::npos)
      << view.Boxes().back().detail;
  const std::optional<JournalJob> cut = journal.journal->LoadJob(cutJob);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->result, "failed");
  EXPECT_EQ(cut->failedRow, "Write the radio failed!");
  EXPECT_TRUE(cut->writeStarted);
  EXPECT_FALSE(cut->writeCompleted);

  std::string problem;
  std::optional<WriteBackPlan> plan = recorder->LoadWriteBack(cutJob, problem);
  ASSERT_TRUE(plan) << problem;
  state.writeBack = std::make_shared<WriteBackPlan>(*plan);
  // Another radio of the same model (another text in its block) is refused, naming both.
  radio->WithLink([](FramedLinkResponder& r) {
    r.ClearFaults();
    FramedLinkResponder::InfoBlock other = FramedLinkResponder::MakeInfoBlock(
        test::FullUpgradeSetup::kIdentifier, test::FullUpgradeSetup::kModelText, '3');
    std::copy_n("SN-0002", 7, other.begin() + 81);
    r.SetInfoBlock(other);
  });
  const std::vector<uint8_t> before = RadioData();
  Run();
  EXPECT_EQ(state.resultOk.load(), 0);
  EXPECT_EQ(RadioData(), before);
  EXPECT_EQ(view.Rows().back().text, "Write back refused: another radio.");
  EXPECT_NE(view.Boxes().back().detail.find("job " + std::to_string(cutJob)), std::string::npos);
  EXPECT_NE(view.Boxes().back().detail.find("--restore-to-other-radio"), std::string::npos);

  // The write-back: the same radio, the saved data and font decision.
  radio->WithLink([](FramedLinkResponder& r) {
    r.SetInfoBlock(FramedLinkResponder::MakeInfoBlock(test::FullUpgradeSetup::kIdentifier,
                                                      test::FullUpgradeSetup::kModelText, '3'));
  });
  Run();
  state.writeBack = nullptr;
  EXPECT_EQ(state.resultOk.load(), 1);
  EXPECT_TRUE(Prefix(setup.ExpectedData(), RadioData()));
  const std::optional<JournalJob> back = journal.journal->LoadJob(recorder->JobId());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, "write-back");
  EXPECT_EQ(back->writeBackOf, cutJob);
  EXPECT_EQ(back->result, "success");
  EXPECT_FALSE(journal.journal->UnfinishedWrite(cut->radioKey, 0));
}

// The radio's block carries a text of its own (a serial number), so that it can be told from
// another radio of its model.
void GiveSerial(sim::RadioSim& radio, const char* serial) {
  radio.WithLink([serial](FramedLinkResponder& r) {
    FramedLinkResponder::InfoBlock block = FramedLinkResponder::MakeInfoBlock(
        test::FullUpgradeSetup::kIdentifier, test::FullUpgradeSetup::kModelText, '3');
    std::copy_n(serial, std::strlen(serial), block.begin() + 97);
    r.SetInfoBlock(block);
  });
}

TEST_F(JournalJobFixture, ALaterUpgradeOfACutRadioWritesTheSavedSettingsNotAConversion) {
  NewRadio();
  GiveSerial(*radio, "SN-0001");
  radio->WithLink([](FramedLinkResponder& r) {
    r.InjectFault(FramedLinkResponder::Command::kWriteBlock, FramedLinkResponder::Fault::kHangUp,
                  300);
  });
  Run();
  ASSERT_EQ(state.resultOk.load(), 0);
  const int64_t cutJob = recorder->JobId();

  // The same radio comes back in download mode holding half-written data.
  std::vector<uint8_t> half = RadioData();
  // Another radio of the model, without a text of its own, is upgraded as always.
  NewRadio();
  state.askTechnician = false;
  Run();
  EXPECT_EQ(state.resultOk.load(), 1);
  // Another radio with a serial of its own too.
  NewRadio();
  GiveSerial(*radio, "SN-0002");
  Run();
  EXPECT_EQ(state.resultOk.load(), 1);

  NewRadio();
  GiveSerial(*radio, "SN-0001");
  radio->WithLink([&](FramedLinkResponder& r) {
    std::copy(half.begin(), half.end(), r.MemoryImage(FramedLinkResponder::Memory::kData).begin());
  });
  // Headless: nobody to ask; the job stops with the advice.
  state.askTechnician = false;
  Run();
  EXPECT_EQ(state.resultOk.load(), 0);
  ASSERT_FALSE(view.Boxes().empty());
  EXPECT_NE(view.Boxes().back().text.find("saved as job " + std::to_string(cutJob)),
            std::string::npos);
  EXPECT_NE(view.Boxes().back().detail.find("--restore " + std::to_string(cutJob)),
            std::string::npos);
  EXPECT_FALSE(Prefix(setup.ExpectedData(), RadioData()));

  // In the window the technician answers OK: the saved settings go back.
  NewRadio();
  GiveSerial(*radio, "SN-0001");
  radio->WithLink([&](FramedLinkResponder& r) {
    std::copy(half.begin(), half.end(), r.MemoryImage(FramedLinkResponder::Memory::kData).begin());
  });
  state.askTechnician = true;
  view.SetBoxAnswer(MessageResult::Ok);
  Run();
  EXPECT_EQ(state.resultOk.load(), 1);
  EXPECT_TRUE(Prefix(setup.ExpectedData(), RadioData()));
}

TEST_F(JournalJobFixture, WithoutABackupTheRadioIsNotWrittenUnlessBackupsAreOff) {
  // A journal that cannot be opened (its folder's name is taken by a file).
  setup.dir.Write("taken", std::string("a file"));
  journal = OpenJournal(setup.dir.Path() + "taken/journal.db");
  ASSERT_FALSE(journal.journal);
  recorder = AttachJournal(state, journal, &view, "test");
  NewRadio();
  Run();
  EXPECT_EQ(state.resultOk.load(), 0);
  EXPECT_EQ(radio->WithLink([](FramedLinkResponder& r) {
    return r.CountOf(FramedLinkResponder::Command::kWriteBlock);
  }),
            0);
  ASSERT_FALSE(view.Boxes().empty());
  EXPECT_EQ(view.Boxes().back().text, kBackupFailedText);
  EXPECT_NE(view.Boxes().back().detail.find("taken/journal.db"), std::string::npos)
      << view.Boxes().back().detail;
  EXPECT_EQ(view.Rows().back().text, "Write the radio failed!");

  // --no-backup: the radio is written, and a row says that nothing was kept.
  NewRadio();
  state.skipBackup = true;
  Run();
  EXPECT_EQ(state.resultOk.load(), 1);
  EXPECT_TRUE(Prefix(setup.ExpectedData(), RadioData()));
  bool said = false;
  for (const test::Row& row : view.Rows()) {
    said = said || row.text == kBackupSkippedText;
  }
  EXPECT_TRUE(said);
}

// (Not under ThreadSanitizer, which does not follow a child that starts threads after fork.)
#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// A job killed (SIGKILL) while it writes the radio: its record reads as interrupted and its
// backup is whole.
TEST(JournalKill, AJobKilledWhileWritingLeavesAnInterruptedRecordAndAWholeBackup) {
  test::FullUpgradeSetup setup;
  UpgradeState built;
  setup.Build(built);
  const std::string path = setup.dir.Path() + "journal.db";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The job, at the pace of a fast line: the write of the data takes a second or two.
    test::FakeClockScope clock;
    test::RecordingView view;
    UpgradeState& state = built;  // the installation the parent laid out
    state.SetView(&view);
    clock.Attach(state.job.clock);
    const JournalHandle journal = OpenJournal(path);
    AttachJournal(state, journal, &view, "test");
    sim::RadioSimConfig config = setup.config;
    config.lineRate = 921600;
    sim::RadioSim radio(config);
    setup.SeedRadio(radio);
    state.downloadPort.UseChannel(radio.NewChannel("sim-kill"));
    state.radioLink.Port().UseChannel(radio.NewChannel("sim-kill"));
    GlobalPortMap().SetExplicit(6, "sim-kill");
    JobInputs in;
    in.portNumber = 6;
    StartJob(state, in);
    for (int i = 0; i < 120000 && JobRunning(state); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _exit(3);  // the job ended before it was killed
  }
  // Killed once the write has begun and some blocks went out.
  bool writing = false;
  for (int i = 0; i < 6000 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    writing = RawQuery(path, "SELECT count(*) FROM jobs WHERE write_started=1") == 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(writing) << "the job never began to write";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before it was killed";

  std::string error;
  auto journal = Journal::Open(path, error);
  ASSERT_TRUE(journal) << error;
  const std::vector<JournalJob> jobs = journal->History({});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].result, "interrupted");
  EXPECT_TRUE(jobs[0].writeStarted);
  EXPECT_FALSE(jobs[0].writeCompleted);
  const std::optional<JournalBackup> backup = journal->LoadBackup(jobs[0].id, error);
  ASSERT_TRUE(backup) << error;
  EXPECT_EQ(backup->readData, setup.oldData);
  EXPECT_EQ(backup->converted, setup.ExpectedData());
  EXPECT_EQ(journal->UnfinishedWrite(jobs[0].radioKey, 0), jobs[0].id);
}
#endif

#ifdef FLASHWRIGHT_PG_CLUSTER
// The journal server, against a private PostgreSQL cluster on a loopback port (started by
// tools/pg-cluster once for all the test programs; CTest stops it at the end). Its roles
// have their names as passwords.

std::string ClusterPort() {
  static const std::string port = [] {
    const std::string command =
        std::string(FLASHWRIGHT_PG_CLUSTER) + " start " + FLASHWRIGHT_PG_DIR + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
        out += buffer;
      }
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
      out.pop_back();
    }
    return out;
  }();
  return port;
}

std::string Server(const std::string& role, const std::string& db = "flashwright",
                   const std::string& options = std::string()) {
  const std::string password = role == "flashwright_bench" ? "Bench-7Q2x"
                               : role == "flashwright_tls" ? "Tls-3Kp9"
                                                           : role;
  return "postgresql://" + role + ":" + password + "@127.0.0.1:" + ClusterPort() + "/" + db +
         options;
}

// Runs `sql` as the administrator, as psql would; the first value of the answer.
std::string AdminQuery(const std::string& db, const std::string& sql) {
  PGconn* c = PQconnectdb(Server("flashwright_admin", db).c_str());
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  std::string value = "(no connection: " + std::string(PQerrorMessage(c)) + ")";
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return value;
}

// A database of its own, new: where a test meets a server no bench has used yet.
std::string FreshDatabase() {
  static std::atomic<int> counter{0};
  const std::string name = "t" + std::to_string(ProcessId()) + "_" + std::to_string(counter++);
  AdminQuery("postgres", "DROP DATABASE IF EXISTS " + name);
  AdminQuery("postgres", "CREATE DATABASE " + name);
  return name;
}

JournalJob EndedJob(const std::string& tag) {
  JournalJob job = NewJob("radio " + tag);
  job.id = 7;
  job.uid = "uid-" + tag + "-" + std::to_string(ProcessId()) + "-" + UtcNow();
  job.result = "success";
  job.endedUtc = UtcNow();
  job.radioModel = "model " + tag;
  job.identityText = "identity " + tag;
  job.files = {{"image", "firmware/a.bin", 3, "abc"}, {"template", "t.tpl", -1, ""}};
  job.steps = {{"done", "Firmware sent", 1.5}, {"failed", "Writing \"data\"", 0.25}};
  job.boxes = {{"It's done!", "details\nsecond line"}};
  return job;
}

PackedBlob Pack(const std::vector<uint8_t>& data) {
  PackedBlob blob;
  blob.sha256 = Sha256Hex(data);
  blob.size = static_cast<int64_t>(data.size());
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  blob.zdata.resize(size);
  compress(blob.zdata.data(), &size, data.data(), static_cast<uLong>(data.size()));
  blob.zdata.resize(size);
  return blob;
}

TEST(JournalServer, AJobIsStoredOnceWithItsRowsAndDataAndReadBackWhole) {
  std::string error;
  auto server = ServerJournal::Connect(Server("flashwright_admin"), error);
  ASSERT_TRUE(server) << error;
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  JournalJob job = EndedJob("whole");
  const PackedBlob blob = Pack(data);
  job.readSha256 = blob.sha256;
  job.backup = "saved";
  ASSERT_TRUE(server->Send(job, {blob}, error)) << error;
  // The answer to a send may be lost: sent again, the server keeps one.
  ASSERT_TRUE(server->Send(job, {blob}, error)) << error;
  EXPECT_EQ(server->CountUid(job.uid, error), 1);

  HistoryFilter filter;
  filter.radio = "identity whole";
  const auto jobs = server->History(filter, error);
  ASSERT_TRUE(jobs) << error;
  const auto it = std::find_if(jobs->begin(), jobs->end(),
                               [&](const JournalJob& j) { return j.uid == job.uid; });
  ASSERT_NE(it, jobs->end());
  EXPECT_EQ(it->id, 7);  // the bench's own number
  EXPECT_EQ(it->host, HostName());
  EXPECT_EQ(it->radioModel, "model whole");
  ASSERT_EQ(it->steps.size(), 2u);
  EXPECT_EQ(it->steps[1].text, "Writing \"data\"");
  EXPECT_DOUBLE_EQ(it->steps[1].seconds, 0.25);
  ASSERT_EQ(it->files.size(), 2u);
  EXPECT_EQ(it->files[1].size, -1);
  ASSERT_EQ(it->boxes.size(), 1u);
  EXPECT_EQ(it->boxes[0].detail, "details\nsecond line");

  std::vector<uint8_t> back;
  ASSERT_TRUE(server->LoadBlob(blob.sha256, back, error)) << error;
  EXPECT_EQ(back, data);
  EXPECT_FALSE(server->LoadBlob(std::string(64, '0'), back, error));
  EXPECT_NE(error.find("holds no data"), std::string::npos) << error;
}

TEST(JournalServer, BenchesMeetingANewServerAtOnceMakeItsSchemaOnce) {
  const std::string db = FreshDatabase();
  std::vector<std::thread> benches;
  std::atomic<int> connected{0};
  std::vector<std::string> errors(6);
  for (size_t i = 0; i < errors.size(); ++i) {
    benches.emplace_back([&, i] {
      if (ServerJournal::Connect(Server("flashwright_admin", db), errors[i])) {
        connected++;
      }
    });
  }
  for (std::thread& t : benches) {
    t.join();
  }
  EXPECT_EQ(connected.load(), 6) << errors[0] << errors[1];
  EXPECT_EQ(AdminQuery(db, "SELECT count(*) || ':' || max(version) FROM flashwright_schema"),
            "1:" + std::to_string(kServerSchemaVersion));
}

TEST(JournalServer, ASchemaOfANewerVersionIsRefusedAndLeftAsItIs) {
  const std::string db = FreshDatabase();
  std::string error;
  ASSERT_TRUE(ServerJournal::Connect(Server("flashwright_admin", db), error)) << error;
  AdminQuery(db, "UPDATE flashwright_schema SET version = 99");
  EXPECT_FALSE(ServerJournal::Connect(Server("flashwright_admin", db), error));
  EXPECT_NE(error.find("newer version of Flashwright (schema 99"), std::string::npos) << error;
  EXPECT_EQ(AdminQuery(db, "SELECT max(version) FROM flashwright_schema"), "99");
}

TEST(JournalServer, ABenchMayAddAndReadJobsAReaderOnlyRead) {
  std::string error;
  ASSERT_TRUE(ServerJournal::Connect(Server("flashwright_admin"), error)) << error;
  auto bench = ServerJournal::Connect(Server("flashwright_bench"), error);
  ASSERT_TRUE(bench) << error;
  const JournalJob job = EndedJob("bench role");
  ASSERT_TRUE(bench->Send(job, {Pack({1, 2, 3})}, error)) << error;
  EXPECT_EQ(bench->CountUid(job.uid, error), 1);

  auto reader = ServerJournal::Connect(Server("flashwright_reader"), error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->CountUid(job.uid, error), 1);
  EXPECT_FALSE(reader->Send(EndedJob("reader"), {}, error));
  EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
  // A refused statement leaves the connection usable.
  EXPECT_EQ(reader->CountUid(job.uid, error), 1) << error;
  EXPECT_EQ(
      AdminQuery("flashwright", "SELECT count(*) FROM jobs WHERE radio_model = 'model reader'"),
      "0");
}

// Accepts connections on a loopback port and never says a word.
class SilentPort {
 public:
  SilentPort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(listener_); }
  int Port() const { return port_; }
  // A loopback port where nothing listens: this one, once closed.
  static int Closed() {
    SilentPort p;
    return p.Port();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

TEST(JournalServer, EachUnusableServerIsNamedWithItsProblemAndNoPassword) {
  std::string error;
  const std::string wrong =
      "postgresql://flashwright_bench:Wr0ngSecret@127.0.0.1:" + ClusterPort() + "/flashwright";
  EXPECT_FALSE(ServerJournal::Connect(wrong, error));
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_EQ(error.find("Wr0ngSecret"), std::string::npos) << error;
  EXPECT_NE(error.find("postgresql://flashwright_bench@127.0.0.1:" + ClusterPort()),
            std::string::npos)
      << error;

  const int closed = SilentPort::Closed();
  EXPECT_FALSE(ServerJournal::Connect(
      "postgresql://flashwright_bench@127.0.0.1:" + std::to_string(closed) + "/flashwright",
      error));
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;

  SilentPort silent;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(ServerJournal::Connect(
      "postgresql://flashwright_bench@127.0.0.1:" + std::to_string(silent.Port()) +
          "/flashwright?connect_timeout=1",
      error));
  EXPECT_NE(error.find("did not answer within 1 s"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));

  // A stop ends the wait for a silent server at once.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  EXPECT_FALSE(ServerJournal::Connect(
      "postgresql://flashwright_bench@127.0.0.1:" + std::to_string(silent.Port()) + "/flashwright",
      error, &stop));
  stopper.join();
  EXPECT_NE(error.find("stopped"), std::string::npos) << error;

  ASSERT_TRUE(ServerJournal::Connect(Server("flashwright_admin"), error)) << error;
  EXPECT_FALSE(
      ServerJournal::Connect(Server("flashwright_tls", "flashwright", "?sslmode=disable"), error));
  EXPECT_NE(error.find("no encryption"), std::string::npos) << error;
  EXPECT_TRUE(
      ServerJournal::Connect(Server("flashwright_tls", "flashwright", "?sslmode=require"), error))
      << error;
}

TEST(JournalServer, JobsQueueWhileTheServerIsAwayAndAreSentOnceWhenItAnswers) {
  test::TempDir dir;
  std::string error;
  auto local = std::shared_ptr<Journal>(Journal::Open(dir.Path() + "/journal.db", error));
  ASSERT_TRUE(local) << error;
  std::vector<std::string> uids;
  for (int i = 0; i < 3; ++i) {
    JournalJob job = NewJob("queued " + std::to_string(i));
    ASSERT_TRUE(local->BeginJob(job));
    std::vector<uint8_t> data(300, static_cast<uint8_t>(i));
    ASSERT_TRUE(local->SaveBackup(job, data, data));
    job.result = "success";
    job.endedUtc = UtcNow();
    ASSERT_TRUE(local->FinishJob(job, true));
    uids.push_back(job.uid);
  }
  ASSERT_EQ(local->ServerQueueSize(), 3);

  std::vector<std::string> notices;
  std::mutex noticesMutex;
  auto notice = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(noticesMutex);
    notices.push_back(text);
  };
  const std::string away = "postgresql://flashwright_bench:Bench-7Q2x@127.0.0.1:" +
                           std::to_string(SilentPort::Closed()) + "/flashwright";
  {
    JournalSender sender(local, away, notice);
    sender.Start();
    EXPECT_EQ(sender.Finish(std::chrono::milliseconds(1500)), 3);
  }
  {
    std::lock_guard<std::mutex> lock(noticesMutex);
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices[0].find("Connection refused"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("stay in the local journal"), std::string::npos) << notices[0];
    EXPECT_EQ(notices[0].find("Bench-7Q2x"), std::string::npos) << notices[0];
  }

  ASSERT_TRUE(ServerJournal::Connect(Server("flashwright_admin"), error)) << error;
  JournalSender sender(local, Server("flashwright_bench"), notice);
  sender.Start();
  EXPECT_EQ(sender.Finish(std::chrono::seconds(20)), 0) << sender.Problem();
  EXPECT_EQ(sender.SentCount(), 3);
  auto server = ServerJournal::Connect(Server("flashwright_reader"), error);
  ASSERT_TRUE(server) << error;
  for (const std::string& uid : uids) {
    EXPECT_EQ(server->CountUid(uid, error), 1) << uid;
  }
  // The saved data went with its job: another bench can write it back.
  const auto job = local->LoadJob(1);
  ASSERT_TRUE(job);
  std::vector<uint8_t> back;
  ASSERT_TRUE(server->LoadBlob(job->readSha256, back, error)) << error;
  EXPECT_EQ(back, std::vector<uint8_t>(300, 0));
}
#endif

}  // namespace
}  // namespace fw

// The hex view's refresh and its one-row scroll on a sparse image just under
// 4 GiB (the largest the file buffer opens) against a 4 KiB image, in one
// run. Only the shown page is read, so the ratio of the two costs stays
// near 1; the run fails when it exceeds kMaxRatio. Both images live in a
// fresh folder under $TMPDIR (else /tmp) that is removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"

namespace {

using namespace brevix;
using Clock = std::chrono::steady_clock;

// 4294967280 bytes, so the last offset, 0xFFFFFFEF, still fits in 32 bits.
constexpr std::uint64_t kLargeImage = (std::uint64_t{1} << 32) - 16;
constexpr std::uint64_t kSmallImage = 4096;
// Keep this even: Measure alternates one row down and one row up, so an even count pairs every
// step with its return.
constexpr int kSamples = 3000;
constexpr double kMaxRatio = 2.0;

// The working copy and its source as two plain files, read in place.
class SparseImage final : public app::HexImage {
 public:
  // Opening can fail without a sign from the constructor; the descriptor is then -1, and SetUp has
  // to ask Good before it builds a view on the image. The object owns both descriptors until it is
  // destroyed.
  SparseImage(const std::string& working, const std::string& source, std::uint64_t length)
      : m_working(::open(working.c_str(), O_RDWR)), m_source(::open(source.c_str(), O_RDONLY)), m_length(length) {}
  ~SparseImage() override {
    ::close(m_working);
    ::close(m_source);
  }
  bool Good() const { return m_working >= 0 && m_source >= 0; }

  bool IsOpen() const override { return true; }
  // Both lengths come from the stored value, so asking for them costs no system call and takes the
  // same work for either image.
  std::uint64_t WorkingLength() const override { return m_length; }
  std::uint64_t SourceLength() override { return m_length; }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    return ReadAt(m_working, offset, buffer, length);
  }
  std::size_t ReadSource(std::uint64_t offset, void* buffer, std::size_t length) override {
    return ReadAt(m_source, offset, buffer, length);
  }
  // Edits are refused, so both files keep the bytes MakeImage gave them through all samples.
  bool WriteWorking(std::uint64_t, const void*, std::size_t) override { return false; }

 private:
  // pread takes its own offset and leaves the file position alone, so reads need no seek and do
  // not depend on their order. Near the end the count is short: 32 bytes asked at offset 4088 of a
  // 4096-byte file give 8. An error gives 0, the same as reading past the end.
  static std::size_t ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
  int m_working;
  int m_source;
  std::uint64_t m_length;
};

// Swallows status, menu and message calls, so none of their cost enters the samples, and reports
// neither a burn nor a verify as running.
class QuietHost final : public app::HexViewHost {
 public:
  void ShowStatus(const std::string&, bool, bool) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return 1; }
  void EnableCommand(int) override {}
  void EnableMenuCommand(int) override {}
  void GrayMenuCommand(int) override {}
  bool BurnRunning() const override { return false; }
  bool VerifyRunning() const override { return false; }
  void ShowSizeAndSumCode() override {}
};

// A sparse file of `length` bytes with a few bytes written inside, so that
// some cells of the shown page differ from the source.
bool MakeImage(const std::string& path, std::uint64_t length, std::uint8_t mark) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
  if (fd < 0) return false;
  // Extending an empty file with ftruncate leaves a hole that reads as zeros, so the large image
  // takes up only the few blocks that are written below.
  bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  // For 4096 bytes the marks land at 0, 2048, 2065 and 4095. Once a step has failed, `ok &&` skips
  // the remaining writes, but the descriptor is still closed.
  for (std::uint64_t at : {std::uint64_t{0}, length / 2, length / 2 + 17, length - 1}) {
    ok = ok && ::pwrite(fd, &mark, 1, static_cast<off_t>(at)) == 1;
  }
  ::close(fd);
  return ok;
}

struct Subject {
  std::string name;
  std::unique_ptr<SparseImage> image;
  ui::WindowModel model;
  QuietHost host;
  std::atomic<bool> editMode{false};
  std::unique_ptr<app::CHexView> view;
};

// Adds the grid, scroll bar and cell editor under the ids of the real window. SetUp calls this
// before it creates the view, which works on these controls; the editor starts hidden, as no cell
// is being edited.
void AddControls(ui::WindowModel& model) {
  ui::Control grid;
  grid.id = app::IDC_HEX_GRID;
  grid.kind = ui::ControlKind::Grid;
  grid.rect = {10, 40, 614, 398};
  model.addControl(grid);
  ui::Control bar;
  bar.id = app::IDC_HEX_SCROLL;
  bar.kind = ui::ControlKind::ScrollBar;
  model.addControl(bar);
  ui::Control editor;
  editor.id = app::IDC_CELL_EDITOR;
  editor.kind = ui::ControlKind::Edit;
  editor.visible = false;
  model.addControl(editor);
}

// Builds one subject ready for sampling: files, controls, observer, view, then a scroll away from
// the start. It gives false when a file cannot be made or opened, or when the view has not moved.
bool SetUp(Subject& s, const std::string& dir, std::uint64_t length) {
  const std::string working = dir + "/" + s.name + ".work";
  const std::string source = dir + "/" + s.name + ".source";
  // The marks 0x5A and 0xA5 differ at the same four offsets, while all other bytes are zero in
  // both files.
  if (!MakeImage(working, length, 0x5A) || !MakeImage(source, length, 0xA5)) return false;
  s.image = std::make_unique<SparseImage>(working, source, length);
  if (!s.image->Good()) return false;
  AddControls(s.model);
  // A view that copies what it draws, as the real one does.
  s.model.addObserver([](const ui::WindowModel& model, const std::vector<ui::Change>& changes) {
    for (const ui::Change& change : changes) {
      if (change.kind == ui::ChangeKind::GridCells) model.cells(change.id, change.cells);
    }
  });
  s.view = std::make_unique<app::CHexView>(s.model, *s.image, s.host, s.editMode);
  s.view->ResetCellMarks();
  s.view->SetUpHexGrid();
  s.view->SetUpScrollBar();
  s.view->UpdateScrollRange();
  // Read from the middle of the image, away from any cached start.
  s.view->OnScroll(app::IDC_HEX_SCROLL, ui::SCROLL_THUMB_TRACK, 16384);
  if (length <= kSmallImage) {
    for (int i = 0; i < 100; ++i) s.view->OnScroll(app::IDC_HEX_SCROLL, ui::SCROLL_LINE_DOWN, 0);
  }
  s.view->RefreshView();
  // A view still on row 0 would be measured at the very start of the image, so that counts as a
  // failed setup.
  return s.view->TopRow() > 0;
}

double Nanoseconds(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Takes the samples by value because sorting reorders them. The list must not be empty; with an
// even count the upper of the two middle values is used, so 3000 samples give index 1500. A few
// samples delayed by other work hardly move the result.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Both values are nanoseconds per call; main divides them by 1000 to print microseconds.
struct Costs {
  double refresh;
  double scroll;
};

// The two images take turns sample by sample, so drift hits both alike.
void Measure(Subject& small, Subject& large, Costs& smallCost, Costs& largeCost) {
  std::vector<double> refresh[2];
  std::vector<double> scroll[2];
  Subject* subjects[2] = {&small, &large};
  for (int i = 0; i < kSamples; ++i) {
    for (int k = 0; k < 2; ++k) {
      app::CHexView& view = *subjects[k]->view;
      refresh[k].push_back(Nanoseconds([&] { view.RefreshView(); }));
      // The direction depends on i alone, so both images scroll the same way within a turn. Going
      // down on even turns and up on odd ones keeps each view within a row of where SetUp left it,
      // instead of drifting 3000 rows and reaching the end of the small image.
      const unsigned code = i % 2 == 0 ? ui::SCROLL_LINE_DOWN : ui::SCROLL_LINE_UP;
      scroll[k].push_back(Nanoseconds([&] { view.OnScroll(app::IDC_HEX_SCROLL, code, 0); }));
    }
  }
  smallCost = {Median(refresh[0]), Median(scroll[0])};
  largeCost = {Median(refresh[1]), Median(scroll[1])};
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would be created directly under the
  // root.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hex-view-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  Subject small;
  small.name = "small";
  Subject large;
  large.name = "large";
  // The large image is not attempted when the small one failed, and `result` then keeps its
  // starting value of 1.
  const bool ready = SetUp(small, dir, kSmallImage) && SetUp(large, dir, kLargeImage);
  int result = 1;
  if (!ready) {
    std::fprintf(stderr, "could not make the images in %s\n", dir.c_str());
  } else {
    Costs smallCost{};
    Costs largeCost{};
    Measure(small, large, smallCost, largeCost);
    // Large over small, so a view costing 30 us on the large image and 25 us on the small one
    // gives 1.20 and passes. Exactly 2.00 passes as well, and both ratios have to.
    const double refreshRatio = largeCost.refresh / smallCost.refresh;
    const double scrollRatio = largeCost.scroll / smallCost.scroll;
    std::printf("hex view, median of %d samples each\n", kSamples);
    std::printf("%-26s %12s %12s %8s\n", "", "4 KiB", "4 GiB - 16", "ratio");
    std::printf("%-26s %9.1f us %9.1f us %8.2f\n", "refresh", smallCost.refresh / 1000, largeCost.refresh / 1000,
                refreshRatio);
    std::printf("%-26s %9.1f us %9.1f us %8.2f\n", "one-row scroll and refresh", smallCost.scroll / 1000,
                largeCost.scroll / 1000, scrollRatio);
    result = refreshRatio <= kMaxRatio && scrollRatio <= kMaxRatio ? 0 : 1;
    if (result != 0) std::printf("the cost grows with the image: a ratio is above %.1f\n", kMaxRatio);
  }
  // The views go first because they were built on the images; destroying the images then closes
  // their files before the folder is removed.
  small.view.reset();
  large.view.reset();
  small.image.reset();
  large.image.reset();
  std::error_code ignored;
  // With an error code remove_all reports a failure there instead of throwing, so trouble in the
  // cleanup does not change the exit status.
  std::filesystem::remove_all(dir, ignored);
  return result;
}

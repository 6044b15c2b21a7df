#pragma once
// How fast a download runs and how long it has left, for its status line: the speed is averaged over
// the last few seconds, so the figure does not jump, and counts only the bytes of this run (a resumed
// download's earlier bytes are already in the file when the first count comes).
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class TTransferRate {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Window{5000};
  // Below this much time between the first and the last count there is no speed yet.
  static constexpr std::chrono::milliseconds Shortest{500};

  // Count: the bytes in the file at At. The first count of a run is where it starts; a count below
  // the last (the download started over) starts the run again.
  void Add(TClock::time_point At, std::int64_t Count);
  // Bytes a second over the window, once it spans the shortest time.
  std::optional<double> BytesPerSecond() const;
  // Whole seconds until Total bytes are in, rounded up; none while Total is unknown (0) or there is
  // no speed.
  std::optional<std::int64_t> SecondsLeft(std::int64_t Total) const;
  bool Started() const { return !FSamples.empty(); }
  std::int64_t Count() const { return FSamples.empty() ? 0 : FSamples.back().Count; }

private:
  struct TSample {
    TClock::time_point At;
    std::int64_t Count;
  };
  std::deque<TSample> FSamples;
};

// "2.4 MB/s": bytes, KB, MB or GB a second (of 1024), one decimal above bytes.
QString RateText(double BytesPerSecond);
// "0:35", "12:05", "1:02:03".
QString DurationText(std::int64_t Seconds);
// The status line during a transfer: "2.4 MB/s, 还剩 0:35" with a known length, "已接收 3.20 MB, 2.4 MB/s"
// without; the speed is left out until there is one.
QString TransferLine(const TTransferRate& Rate, std::int64_t Total, const QString& ReceivedMegabytes);

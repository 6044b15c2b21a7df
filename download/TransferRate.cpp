/*
 * Turns timed byte counts into a speed, a remaining time and the text for them. Add keeps a short
 * queue of samples, BytesPerSecond compares its oldest and newest entries, and SecondsLeft builds
 * on that speed. TransferLine puts the results together through the two formatting functions.
 */
#include "download/TransferRate.h"

#include <cmath>

void TTransferRate::Add(TClock::time_point At, std::int64_t Count) {
  if (!FSamples.empty() && Count < FSamples.back().Count) FSamples.clear();
  FSamples.push_back({At, Count});
  // Keep one count at or before the window's start, so the window is always spanned whole.
  while (FSamples.size() > 2 && FSamples[1].At <= At - Window) FSamples.pop_front();
}

std::optional<double> TTransferRate::BytesPerSecond() const {
  if (FSamples.size() < 2) return std::nullopt;
  // Only the two ends matter: 1000000 bytes at 0 s and 9000000 at 4 s give 2000000 bytes a second.
  // The minimum span also rules out a division by zero.
  const auto Span = FSamples.back().At - FSamples.front().At;
  if (Span < Shortest) return std::nullopt;
  return static_cast<double>(FSamples.back().Count - FSamples.front().Count) /
         std::chrono::duration<double>(Span).count();
}

std::optional<std::int64_t> TTransferRate::SecondsLeft(std::int64_t Total) const {
  const auto Speed = BytesPerSecond();
  // A stalled transfer has speed 0 once the window holds equal counts, and then there is no
  // estimate.
  if (Total <= 0 || !Speed || *Speed <= 0) return std::nullopt;
  const auto Left = static_cast<double>(std::max<std::int64_t>(Total - Count(), 0));
  // 1000 bytes at 300 a second take 3.33 s, shown as 4.
  return static_cast<std::int64_t>(std::ceil(Left / *Speed));
}

QString RateText(double BytesPerSecond) {
  if (BytesPerSecond < 1024) return QStringLiteral("%1 B/s").arg(std::llround(BytesPerSecond));
  const char* const Units[] = {"KB/s", "MB/s", "GB/s"};
  double Value = BytesPerSecond / 1024;
  size_t Unit = 0;
  // 2516582 becomes 2457.6 KB, then 2.4 MB. The bound on Unit stops at GB, so larger speeds stay
  // in that unit.
  while (Value >= 1024 && Unit + 1 < std::size(Units)) {
    Value /= 1024;
    ++Unit;
  }
  return QStringLiteral("%1 %2").arg(Value, 0, 'f', 1).arg(QLatin1String(Units[Unit]));
}

QString DurationText(std::int64_t Seconds) {
  const auto Two = [](std::int64_t N) { return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0')); };
  // 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
  if (Seconds >= 3600)
    return QStringLiteral("%1:%2:%3").arg(Seconds / 3600).arg(Two(Seconds / 60 % 60), Two(Seconds % 60));
  return QStringLiteral("%1:%2").arg(Seconds / 60).arg(Two(Seconds % 60));
}

QString TransferLine(const TTransferRate& Rate, std::int64_t Total, const QString& ReceivedMegabytes) {
  const auto Speed = Rate.BytesPerSecond();
  if (Total <= 0) {
    const QString Received = QStringLiteral("已接收 %1 MB").arg(ReceivedMegabytes);
    return Speed ? Received + QStringLiteral(", ") + RateText(*Speed) : Received;
  }
  if (!Speed) return {};
  const auto Left = Rate.SecondsLeft(Total);
  return RateText(*Speed) + (Left ? QStringLiteral(", 还剩 ") + DurationText(*Left) : QString());
}

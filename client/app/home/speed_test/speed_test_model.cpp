/*
 * Keeps the state of the speed-test page and runs at most one current test for it. start()
 * launches a detached coroutine that awaits the runner, passes progress through applyProgress()
 * and finally writes the outcome. Starting, stopping and disposing each raise runGeneration_, and
 * a run whose number no longer matches leaves the displayed state alone. Because a run can outlast
 * the object, it checks the shared alive_ flag before touching the model.
 */
#include "client/app/home/speed_test/speed_test_model.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace corvane::speed_test {

SpeedTestModel::SpeedTestModel(QObject *parent)
    : SpeedTestModel(HttpSpeedTestRunner::shared(), parent) {}

SpeedTestModel::SpeedTestModel(std::shared_ptr<const HttpSpeedTestRunner> runner, QObject *parent)
    : QObject(parent), runner_(std::move(runner)) {}

SpeedTestModel::~SpeedTestModel() {
  dispose();
}

int SpeedTestModel::readingFor(double value) {
  // Clamped while still 64 bits wide, so a figure beyond the int range sticks at its limit instead
  // of wrapping. NaN and infinity arrive here as 0.
  return static_cast<int>(std::clamp<std::int64_t>(roundFigure(value), INT32_MIN, INT32_MAX));
}

double SpeedTestModel::gaugeFractionFor(double value) {
  // Works from the rounded reading, so arc and number agree: 250.4 reads 250 and fills 0.5 of the
  // arc. Readings above 500 stay at a full arc.
  return std::clamp(readingFor(value) / kGaugeFullScale, 0.0, 1.0);
}

int SpeedTestModel::reading() const {
  return readingFor(currentValue_);
}

QString SpeedTestModel::unit() const {
  return phase_ == SpeedTestPhase::ping ? QStringLiteral("ms") : QStringLiteral("Mbps");
}

double SpeedTestModel::gaugeFraction() const {
  return gaugeFractionFor(currentValue_);
}

QString SpeedTestModel::phaseLabelKey() const {
  const std::string_view key = speed_test::phaseLabelKey(phase_);
  // A string_view need not end in a null byte, so the length is passed along.
  return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

QString SpeedTestModel::phaseWordKey() const {
  switch (phase_) {
    case SpeedTestPhase::ping:
      return QStringLiteral("ping");
    // A finished run keeps the upload figure on the gauge: it is named as the upload.
    case SpeedTestPhase::upload:
    case SpeedTestPhase::done:
      return QStringLiteral("upload");
    case SpeedTestPhase::failed:
      return QStringLiteral("failed");
    case SpeedTestPhase::cancelled:
      return QStringLiteral("stopped");
    // Idle lands here as well as download, and likewise in phaseIcon().
    default:
      return QStringLiteral("download");
  }
}

QString SpeedTestModel::phaseIcon() const {
  switch (phase_) {
    case SpeedTestPhase::ping:
      return QStringLiteral("network_ping");
    case SpeedTestPhase::upload:
    case SpeedTestPhase::done:
      return QStringLiteral("arrow_upward");
    case SpeedTestPhase::failed:
      return QStringLiteral("error_outline");
    case SpeedTestPhase::cancelled:
      return QStringLiteral("stop");
    default:
      return QStringLiteral("arrow_downward");
  }
}

QString SpeedTestModel::errorKey() const {
  return failed_ ? QStringLiteral("speedTestFailed") : QString();
}

QString SpeedTestModel::endpointLabel() const {
  return QString::fromStdString(runner_->endpoint().label);
}

void SpeedTestModel::applyProgress(std::uint64_t generation, SpeedTestPhase phase, double value) {
  // Progress of a run that was replaced or stopped is dropped here.
  if (generation != runGeneration_) return;
  phase_ = phase;
  currentValue_ = value;
  emit changed();
}

void SpeedTestModel::start() {
  // Raised before the old token is cancelled, because cancelling can resume the old run, which
  // must already find itself stale.
  const std::uint64_t generation = ++runGeneration_;
  auto token = std::make_shared<SpeedTestCancellation>();
  // The replaced run fails at once and, being stale, changes nothing.
  if (cancellation_) cancellation_->cancel();
  cancellation_ = token;
  result_.reset();
  failed_ = false;
  currentValue_ = 0;
  phase_ = SpeedTestPhase::ping;
  emit changed();

  // The lambda captures nothing and takes its values as parameters, since these are copied into
  // the coroutine frame. Captures would die with the lambda object at the end of this statement,
  // while the run is still suspended. The runner is passed as a shared pointer for the same
  // reason.
  [](SpeedTestModel *self, std::shared_ptr<bool> alive,
     std::shared_ptr<const HttpSpeedTestRunner> runner,
     std::shared_ptr<SpeedTestCancellation> token, std::uint64_t generation) -> QCoro::Task<> {
    const HttpSpeedTestRunner::Progress onProgress = [self, alive, generation](SpeedTestPhase phase,
                                                                               double value) {
      if (*alive) self->applyProgress(generation, phase, value);
    };
    std::optional<SpeedTestResult> result;
    bool cancelled = false;
    try {
      result = co_await runner->run(token, onProgress);
    } catch (const SpeedTestCancelledException &) {
      cancelled = true;
    } catch (const std::exception &error) {
      // alive is tested first, so self is not read once the model is gone. A stale run logs
      // nothing.
      if (*alive && generation == self->runGeneration_) {
        qWarning().noquote() << "Speed test failed:" << error.what();
      }
    }
    if (!*alive) co_return;
    if (generation == self->runGeneration_) {
      if (result) {
        self->phase_ = SpeedTestPhase::done;
        self->result_ = result;
        // Leaves the upload figure on the gauge, matching the upload word and icon chosen for the
        // done phase.
        self->currentValue_ = static_cast<double>(result->uploadMbps);
      } else if (cancelled) {
        self->phase_ = SpeedTestPhase::cancelled;
        self->currentValue_ = 0;
        self->failed_ = false;
      } else {
        self->phase_ = SpeedTestPhase::failed;
        self->currentValue_ = 0;
        self->failed_ = true;
      }
      emit self->changed();
    }
    // A newer start() may have stored its own token by now, and a finished older run must not
    // clear it.
    if (self->cancellation_ == token) self->cancellation_.reset();
  }(this, alive_, runner_, token, generation);
}

void SpeedTestModel::stop() {
  // Raised first, so the run ended by the cancel below cannot overwrite the stopped state.
  ++runGeneration_;
  if (std::shared_ptr<SpeedTestCancellation> token = std::exchange(cancellation_, nullptr)) {
    token->cancel();
  }
  phase_ = SpeedTestPhase::cancelled;
  currentValue_ = 0;
  failed_ = false;
  emit changed();
}

void SpeedTestModel::dispose() {
  // Both the generation and the flag change before the cancel, which can resume the run. No signal
  // is emitted, as the object is being destroyed.
  ++runGeneration_;
  *alive_ = false;
  if (std::shared_ptr<SpeedTestCancellation> token = std::exchange(cancellation_, nullptr)) {
    token->cancel();
  }
}

}  // namespace corvane::speed_test

#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "client/app/home/speed_test/speed_test_runner.h"

namespace corvane::speed_test {

// The speed-test page's state as QML reads it: the phase, the figure on the gauge, the last
// result and whether the last run failed. Texts are catalogue keys; the view looks them up
// in the active text set. Destroying the object (the page leaving the view) cancels its run.
class SpeedTestModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(double currentValue READ currentValue NOTIFY changed)
  Q_PROPERTY(int reading READ reading NOTIFY changed)
  Q_PROPERTY(QString unit READ unit NOTIFY changed)
  Q_PROPERTY(double gaugeFraction READ gaugeFraction NOTIFY changed)
  Q_PROPERTY(QString phaseLabelKey READ phaseLabelKey NOTIFY changed)
  Q_PROPERTY(QString phaseWordKey READ phaseWordKey NOTIFY changed)
  Q_PROPERTY(QString phaseIcon READ phaseIcon NOTIFY changed)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(qint64 latencyMs READ latencyMs NOTIFY changed)
  Q_PROPERTY(qint64 jitterMs READ jitterMs NOTIFY changed)
  Q_PROPERTY(qint64 downloadMbps READ downloadMbps NOTIFY changed)
  Q_PROPERTY(qint64 uploadMbps READ uploadMbps NOTIFY changed)
  Q_PROPERTY(QString endpointLabel READ endpointLabel CONSTANT)

 public:
  enum class Phase { Idle, Ping, Download, Upload, Done, Failed, Cancelled };
  Q_ENUM(Phase)

  static constexpr double kGaugeFullScale = 500;
  // The whole-number figure shown for a gauge value, and the arc's fraction for it.
  static int readingFor(double value);
  static double gaugeFractionFor(double value);

  explicit SpeedTestModel(QObject *parent = nullptr);
  // A runner of the caller's (another endpoint or clock) in place of the shared one.
  explicit SpeedTestModel(std::shared_ptr<const HttpSpeedTestRunner> runner,
                          QObject *parent = nullptr);
  ~SpeedTestModel() override;

  Phase phase() const { return static_cast<Phase>(phase_); }
  SpeedTestPhase speedTestPhase() const { return phase_; }
  bool running() const { return isRunningPhase(phase_); }
  double currentValue() const { return currentValue_; }
  int reading() const;
  QString unit() const;
  double gaugeFraction() const;
  QString phaseLabelKey() const;
  QString phaseWordKey() const;
  QString phaseIcon() const;
  QString errorKey() const;
  bool hasResult() const { return result_.has_value(); }
  const std::optional<SpeedTestResult> &result() const { return result_; }
  qint64 latencyMs() const { return result_ ? result_->latencyMs : 0; }
  qint64 jitterMs() const { return result_ ? result_->jitterMs : 0; }
  qint64 downloadMbps() const { return result_ ? result_->downloadMbps : 0; }
  qint64 uploadMbps() const { return result_ ? result_->uploadMbps : 0; }
  QString endpointLabel() const;

  // Starts a new run, cancelling the one in progress; returns at once.
  Q_INVOKABLE void start();
  // Stops the run at once; its outcome is dropped.
  Q_INVOKABLE void stop();

 signals:
  void changed();

 private:
  void dispose();
  void applyProgress(std::uint64_t generation, SpeedTestPhase phase, double value);

  std::shared_ptr<const HttpSpeedTestRunner> runner_;
  SpeedTestPhase phase_ = SpeedTestPhase::idle;
  double currentValue_ = 0;
  std::optional<SpeedTestResult> result_;
  bool failed_ = false;
  std::shared_ptr<SpeedTestCancellation> cancellation_;
  std::uint64_t runGeneration_ = 0;
  // Lets a run that outlives the page see that the page is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::speed_test

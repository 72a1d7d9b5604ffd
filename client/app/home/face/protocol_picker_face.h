#pragma once

// The protocol picker's session as the sheet shows it: the rows with their ranks, statuses
// and warnings, the test card (saved report, start button, Auto switch, messages), the
// running card while a test runs, and the intents behind its buttons. Everything the sheet
// reads is a Qt value; the session lives from the picker's opening to its closing.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/async_completer.h"
#include "client/app/home/face/face_list_model.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/l10n/app_localizations.h"

namespace corvane::home {

class HomePageState;

// The status label of a protocol's row, by its localisation key; empty: none.
std::string protocolTestRowLabelKey(std::optional<std::int64_t> protocolId, bool testRunning,
                                    std::optional<std::int64_t> testedNow,
                                    const ProtocolTestOutcomes &outcomes,
                                    const std::vector<std::int64_t> &candidateIds,
                                    bool reportPartial);
// The run's English text in the user's language; a text not known is shown as it is.
std::string protocolTestMessage(const std::string &text, const l10n::AppLocalizations &texts);
// The caution lines under a passed result's row, by localisation key.
std::vector<std::string> protocolTestWarningKeys(const ProtocolTestResult &result);

class ProtocolPickerFace : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool testRunning READ testRunning NOTIFY changed)
  Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canTest READ canTest NOTIFY changed)
  Q_PROPERTY(bool showTestPanel READ showTestPanel NOTIFY changed)
  Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
  Q_PROPERTY(QString flagEmoji READ flagEmoji NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString currentProtocolLabel READ currentProtocolLabel NOTIFY changed)
  Q_PROPERTY(int completedCount READ completedCount NOTIFY changed)
  Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
  Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
  Q_PROPERTY(bool reportComplete READ reportComplete NOTIFY changed)
  Q_PROPERTY(int results READ results NOTIFY changed)
  Q_PROPERTY(int passes READ passes NOTIFY changed)
  Q_PROPERTY(int protocolCount READ protocolCount NOTIFY changed)
  Q_PROPERTY(QString fastestLabel READ fastestLabel NOTIFY changed)
  Q_PROPERTY(bool sameNetwork READ sameNetwork NOTIFY changed)
  Q_PROPERTY(QDateTime completedAt READ completedAt NOTIFY changed)
  Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString autoActionLabel READ autoActionLabel NOTIFY changed)
  Q_PROPERTY(bool autoUsesReport READ autoUsesReport NOTIFY changed)
  Q_PROPERTY(QString shownKey READ shownKey NOTIFY changed)
  Q_PROPERTY(QString choiceLabel READ choiceLabel NOTIFY changed)
  Q_PROPERTY(int optionCount READ optionCount NOTIFY changed)
  Q_PROPERTY(bool showAll READ showAll NOTIFY changed)
  Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY changed)
  // {open, title, body} of the start confirmation.
  Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY changed)
  Q_PROPERTY(corvane::home::FaceListModel *rows READ rows CONSTANT)

 public:
  struct Environment {
    std::shared_ptr<ProtocolTestRun> run;
    std::function<const l10n::AppLocalizations &()> texts;
    // Applies the picker's result ("auto" or an option key) and closes it.
    std::function<void(const QString &)> apply;
    std::function<void()> close;
  };

  ProtocolPickerFace(std::shared_ptr<HomePageState> page, Environment environment,
                     QObject *parent = nullptr);
  ~ProtocolPickerFace() override;

  // The sheet opened: a new session, and the saved report of the test server is loaded.
  void open();
  // The sheet closed: the session's callbacks change nothing any more.
  void closed();
  // The controller changed: rows and cards are read again.
  void refresh();

  bool testRunning() const { return testRunning_; }
  bool stopping() const { return stopRequested_; }
  bool busy() const { return resultLoading_; }
  bool canTest() const;
  bool showTestPanel() const { return canTest() || shownReport_.has_value(); }
  QString serverName() const;
  QString countryCode() const;
  QString flagEmoji() const;
  QString phase() const { return QString::fromUtf8(memberName(phase_).data()); }
  QString currentProtocolLabel() const;
  int completedCount() const { return static_cast<int>(liveOutcomes_.size()); }
  int totalCount() const { return static_cast<int>(candidateIds().size()); }
  bool hasReport() const { return shownReport_.has_value(); }
  bool reportComplete() const { return shownReport_ && shownReport_->isComplete; }
  int results() const { return shownReport_ ? static_cast<int>(shownReport_->results.size()) : 0; }
  int passes() const;
  int protocolCount() const;
  QString fastestLabel() const;
  bool sameNetwork() const;
  QDateTime completedAt() const;
  QString accountText() const;
  QString statusText() const {
    return QString::fromStdString(protocolTestMessage(statusMessage_, texts()));
  }
  QString autoActionLabel() const;
  bool autoUsesReport() const;
  QString shownKey() const;
  QString choiceLabel() const;
  int optionCount() const;
  bool showAll() const { return showAll_; }
  int hiddenCount() const;
  QVariantMap confirmation() const { return confirmation_; }
  FaceListModel *rows() const { return rows_; }

  Q_INVOKABLE void choose(const QString &key);
  Q_INVOKABLE void toggleShowAll();
  Q_INVOKABLE void apply();
  Q_INVOKABLE void close();
  Q_INVOKABLE void startTest();
  Q_INVOKABLE void answerConfirmation(bool start);
  Q_INVOKABLE void cancelTest();
  Q_INVOKABLE void toggleAuto();

  // The start sequence behind the start button (account check, confirmation, run).
  QCoro::Task<> runStart();

 signals:
  void changed();

 private:
  const l10n::AppLocalizations &texts() const;
  std::vector<ProtocolPreferenceOption> selectionOptions() const;
  std::vector<ProtocolPreferenceOption> testServerOptions() const;
  std::vector<std::int64_t> candidateIds() const;
  std::optional<std::int64_t> testServerId() const;
  ProtocolTestOutcomes shownOutcomes() const;
  std::vector<ProtocolTestResult> ranking() const;
  bool autoEligible() const;
  QCoro::Task<std::optional<std::pair<std::optional<ProtocolTestReport>, std::string>>> loadSaved(
      bool recover);
  void startSavedLoad();
  void rebuild();

  std::shared_ptr<HomePageState> page_;
  Environment env_;
  FaceListModel *rows_;
  // Counts sessions: a callback of an earlier one changes nothing.
  int session_ = 0;
  bool open_ = false;
  std::optional<VpnServer> testServer_;
  std::string pendingKey_;
  bool showAll_ = true;
  bool resultLoading_ = false;
  std::optional<api::AsyncCompleter<bool>> savedLoad_;
  bool savedLoadRunning_ = false;
  std::optional<std::string> loadedScope_;
  std::optional<ProtocolTestReport> shownReport_;
  bool testRunning_ = false;
  bool testStarting_ = false;
  bool stopRequested_ = false;
  // The run's English texts, translated when read, so a language change reaches them.
  std::string statusMessage_;
  std::string accountMessage_;
  std::optional<std::int64_t> currentProtocolId_;
  ProtocolTestPhase phase_ = ProtocolTestPhase::preparing;
  ProtocolTestOutcomes liveOutcomes_;
  QVariantMap confirmation_;
  std::optional<api::AsyncCompleter<bool>> confirmationAnswer_;
};

}  // namespace corvane::home

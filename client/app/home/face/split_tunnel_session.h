#pragma once

// The split-tunnel editor while it is open: the working copy of the destination list, the one
// destination dialog over it (review, then confirm), and the save. Nothing is stored until
// the save succeeds; closing the editor any other way drops the changes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "client/app/home/home_neighbours.h"
#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/l10n/app_localizations.h"

namespace corvane::home {

class SplitTunnelSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rules READ rules NOTIFY rulesChanged)
  Q_PROPERTY(bool killSwitch READ killSwitch CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
  // The destination dialog: open, the index edited (-1 when adding), its field, the
  // reviewed rule ({label, routes, hostName}; empty before a review), its error and busy flag.
  Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
  Q_PROPERTY(int editingIndex READ editingIndex NOTIFY editorChanged)
  Q_PROPERTY(QString input READ input NOTIFY editorChanged)
  Q_PROPERTY(QVariantMap reviewedRule READ reviewedRule NOTIFY editorChanged)
  Q_PROPERTY(QString editorError READ editorError NOTIFY editorChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY editorChanged)

 public:
  using Texts = std::function<const l10n::AppLocalizations &()>;
  SplitTunnelSession(SplitTunnelEditor editor, Texts texts, QObject *parent = nullptr);
  ~SplitTunnelSession() override;

  QVariantList rules() const;
  bool killSwitch() const { return editor_.killSwitch; }
  bool saving() const { return saving_; }
  QString saveError() const { return saveError_; }
  bool editorOpen() const { return dialog_.has_value(); }
  int editingIndex() const { return dialog_ && dialog_->index ? *dialog_->index : -1; }
  QString input() const { return dialog_ ? dialog_->input : QString(); }
  QVariantMap reviewedRule() const;
  QString editorError() const { return dialog_ ? dialog_->error : QString(); }
  bool busy() const { return dialog_ && dialog_->busy; }

  const std::vector<SplitTunnelRule> &workingRules() const { return working_; }
  // The error text for a candidate at the index (none when adding), empty when it fits.
  QString validate(const SplitTunnelRule &candidate, std::optional<int> index) const;

  Q_INVOKABLE void openEditor(int index);
  Q_INVOKABLE void setInput(const QString &text);
  Q_INVOKABLE void review();
  Q_INVOKABLE void confirm();
  Q_INVOKABLE void closeEditor();
  Q_INVOKABLE void remove(int index);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();

 signals:
  void rulesChanged();
  void savingChanged();
  void saveErrorChanged();
  void editorChanged();
  // The editor is done (saved or cancelled); the owner lets it go.
  void finished();

 private:
  struct Dialog {
    std::optional<int> index;
    QString input;
    std::optional<SplitTunnelRule> reviewed;
    QString error;
    bool busy = false;
    // Tells a lookup that finishes after the dialog closed or changed to drop its answer.
    int generation = 0;
  };
  std::vector<SplitTunnelRule> withDestination(const SplitTunnelRule &rule,
                                               std::optional<int> index) const;
  void setSaveError(const QString &text);

  SplitTunnelEditor editor_;
  Texts texts_;
  std::vector<SplitTunnelRule> working_;
  std::optional<Dialog> dialog_;
  int generation_ = 0;
  bool saving_ = false;
  QString saveError_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::home

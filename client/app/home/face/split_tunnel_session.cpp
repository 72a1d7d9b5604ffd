/*
 * Carries one edit of the destination list from the dialog to the stored list. A typed text goes
 * through review, which takes an address at once and sends a host name to an asynchronous lookup,
 * and then through confirm, which checks the limits and puts the rule in the working list. Saving
 * hands a copy of that list to the editor's callback and ends the session when it succeeds. Lookup
 * and save may finish late, so both test a shared alive flag before they touch the session, and a
 * lookup also compares the dialog's generation.
 */
#include "client/app/home/face/split_tunnel_session.h"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace corvane::home {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantMap ruleValue(const SplitTunnelRule &rule) {
  QStringList routes;
  for (const std::string &route : rule.routes) routes.append(fromUtf8(route));
  // A label that does not parse as an address counts as a host name.
  return {{"label", fromUtf8(rule.label)},
          {"routes", routes},
          {"hostName", !SplitTunnelRule::ip(rule.label).has_value()}};
}

}  // namespace

SplitTunnelSession::SplitTunnelSession(SplitTunnelEditor editor, Texts texts, QObject *parent)
    : QObject(parent),
      editor_(std::move(editor)),
      texts_(std::move(texts)),
      working_(editor_.rules) {}

// A suspended lookup or save holds its own share of the flag, so it can still read it after the
// session has gone.
SplitTunnelSession::~SplitTunnelSession() {
  *alive_ = false;
}

QVariantList SplitTunnelSession::rules() const {
  QVariantList list;
  for (const SplitTunnelRule &rule : working_) list.append(ruleValue(rule));
  return list;
}

QVariantMap SplitTunnelSession::reviewedRule() const {
  if (!dialog_ || !dialog_->reviewed) return {};
  return ruleValue(*dialog_->reviewed);
}

// An index outside the list appends, just as no index does, so the result is one longer; a valid
// index keeps the length.
std::vector<SplitTunnelRule> SplitTunnelSession::withDestination(const SplitTunnelRule &rule,
                                                                 std::optional<int> index) const {
  std::vector<SplitTunnelRule> list = working_;
  if (index && *index >= 0 && *index < static_cast<int>(list.size())) {
    list[static_cast<std::size_t>(*index)] = rule;
  } else {
    list.push_back(rule);
  }
  return list;
}

QString SplitTunnelSession::validate(const SplitTunnelRule &candidate,
                                     std::optional<int> index) const {
  const l10n::AppLocalizations &t = texts_();
  const std::vector<SplitTunnelRule> list = withDestination(candidate, index);
  int sameLabel = 0;
  // Counted with the candidate already in place, so a rule edited without changing its label
  // counts once and passes, while adding a second one with that label counts two and is refused.
  for (const SplitTunnelRule &rule : list) sameLabel += rule.label == candidate.label ? 1 : 0;
  if (sameLabel > 1) return fromUtf8(t.splitDestinationAlreadyAdded());
  if (list.size() > SplitTunnelRule::kMaxRules ||
      SplitTunnelRule::connectionRoutes(list).size() > SplitTunnelRule::kMaxRoutes) {
    return fromUtf8(t.splitDestinationListFull());
  }
  return {};
}

void SplitTunnelSession::openEditor(int index) {
  if (saving_) return;
  Dialog dialog;
  dialog.generation = ++generation_;
  // An index such as -1 leaves dialog.index empty, which makes confirm add a rule instead of
  // replacing one.
  if (index >= 0 && index < static_cast<int>(working_.size())) {
    dialog.index = index;
    dialog.input = fromUtf8(working_[static_cast<std::size_t>(index)].label);
  }
  dialog_ = std::move(dialog);
  emit editorChanged();
}

void SplitTunnelSession::setInput(const QString &text) {
  if (!dialog_ || dialog_->busy) return;
  // The field holds at most 254 characters.
  const QString kept = text.left(254);
  // Unchanged text sends no signal, unless a review or an error has to be cleared.
  if (kept == dialog_->input && !dialog_->reviewed && dialog_->error.isEmpty()) return;
  dialog_->input = kept;
  dialog_->reviewed.reset();
  dialog_->error.clear();
  dialog_->generation = ++generation_;
  emit editorChanged();
}

void SplitTunnelSession::review() {
  if (!dialog_ || dialog_->busy || dialog_->reviewed) return;
  const std::string text = dialog_->input.toStdString();
  if (std::optional<SplitTunnelRule> address = SplitTunnelRule::ip(text)) {
    dialog_->error.clear();
    dialog_->reviewed = std::move(address);
    emit editorChanged();
    return;
  }
  std::optional<SplitTunnelRule> name = SplitTunnelRule::hostname(text, {});
  if (!name) {
    dialog_->error = fromUtf8(texts_().enterSplitDestination());
    emit editorChanged();
    return;
  }
  dialog_->error.clear();
  dialog_->busy = true;
  // Read before the signal, because a slot may close the dialog and leave nothing to read it from.
  const int generation = dialog_->generation;
  emit editorChanged();

  // The lambda captures nothing: the coroutine can outlive it, while parameters live on in the
  // coroutine's own frame.
  auto lookup = [](QPointer<SplitTunnelSession> self, std::shared_ptr<bool> alive,
                   SplitTunnelEditor editor, SplitTunnelRule rule,
                   int generation) -> QCoro::Task<> {
    std::optional<SplitTunnelRule> resolved;
    try {
      if (editor.resolve) resolved = co_await editor.resolve(std::move(rule));
    } catch (...) {
      // Any failure of the lookup reads as a failed lookup.
    }
    if (!*alive || !self || !self->dialog_ || self->dialog_->generation != generation) co_return;
    const l10n::AppLocalizations &t = self->texts_();
    self->dialog_->busy = false;
    if (!resolved) {
      self->dialog_->error = fromUtf8(t.hostnameLookupFailed());
    } else if (resolved->routes.empty()) {
      self->dialog_->error = fromUtf8(t.noIpv4ForHostname());
    } else {
      self->dialog_->reviewed = std::move(resolved);
    }
    emit self->editorChanged();
  };
  lookup(QPointer<SplitTunnelSession>(this), alive_, editor_, std::move(*name), generation);
}

void SplitTunnelSession::confirm() {
  if (!dialog_ || dialog_->busy || !dialog_->reviewed) return;
  const QString error = validate(*dialog_->reviewed, dialog_->index);
  if (!error.isEmpty()) {
    dialog_->error = error;
    emit editorChanged();
    return;
  }
  working_ = withDestination(*dialog_->reviewed, dialog_->index);
  dialog_.reset();
  ++generation_;
  emit editorChanged();
  emit rulesChanged();
  // A changed list puts the last save's error out of date.
  setSaveError({});
}

void SplitTunnelSession::closeEditor() {
  if (!dialog_) return;
  dialog_.reset();
  ++generation_;
  emit editorChanged();
}

void SplitTunnelSession::remove(int index) {
  if (saving_ || index < 0 || index >= static_cast<int>(working_.size())) return;
  working_.erase(working_.begin() + index);
  emit rulesChanged();
  setSaveError({});
}

void SplitTunnelSession::setSaveError(const QString &text) {
  if (text == saveError_) return;
  saveError_ = text;
  emit saveErrorChanged();
}

void SplitTunnelSession::save() {
  if (saving_) return;
  saving_ = true;
  emit savingChanged();
  auto run = [](QPointer<SplitTunnelSession> self, std::shared_ptr<bool> alive,
                SplitTunnelEditor editor, std::vector<SplitTunnelRule> rules) -> QCoro::Task<> {
    bool saved = false;
    try {
      // Without a save callback the list counts as saved.
      if (editor.save) co_await editor.save(std::move(rules));
      saved = true;
    } catch (...) {
      // A refused write keeps the list on screen for another try.
    }
    if (!*alive || !self) co_return;
    // After a success saving_ stays true, so a second save, a removal or a cancel is ignored while
    // the owner lets the session go.
    if (saved) {
      emit self->finished();
      co_return;
    }
    self->saving_ = false;
    emit self->savingChanged();
    self->setSaveError(fromUtf8(self->texts_().splitSaveTryAgain()));
  };
  run(QPointer<SplitTunnelSession>(this), alive_, editor_, working_);
}

void SplitTunnelSession::cancel() {
  if (saving_) return;
  emit finished();
}

}  // namespace corvane::home

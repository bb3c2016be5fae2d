/*
 * Chooses the one widget the panel shows and swaps it when the inputs change. setInputs tests its
 * cases in a fixed order; placeholders for loading, error and no task are built anew on each call,
 * while a read-only view or editor already on show is kept and handed the new task. New widgets go
 * through _showPart, which forgets both remembered views before passing the widget to showAgreed.
 */
#include "intervention/widgets/prestation_right_panel.h"

#include "core/ui/theme.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "intervention/widgets/prestation_panel_kit.h"
#include "intervention/widgets/prestation_read_only_content.h"
#include "intervention/widgets/prestation_right_panel_content.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace prestation;

namespace {

QWidget* centred(const QString& key, const QList<QWidget*>& parts)
{
    auto* holder = new QWidget;
    holder->setObjectName(key);
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(10);
    column->addStretch(1);
    for (QWidget* part : parts) {
        part->setParent(holder);
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return holder;
}

} // namespace

PrestationRightPanel::PrestationRightPanel(QWidget* parent) : TiskrelContentSlot(parent)
{
    setObjectName(QStringLiteral("prestation-right-panel"));
}

void PrestationRightPanel::setInputs(const std::optional<PrestationDetailData>& detail, bool loading, const std::optional<QString>& error,
                                     PrestationPanelActions actions, bool readOnly)
{
    // A read-only task wins over loading and error, so it stays up during a reload. Without a
    // detail, readOnly changes nothing and the cases below decide.
    if (readOnly && detail) {
        if (_readOnly && part() == _readOnly) {
            _readOnly->setDetail(*detail);
            return;
        }
        auto* view = new ReadOnlyContent(*detail);
        _showPart(view);
        // Set after _showPart, which clears both pointers; set earlier, it would be lost.
        _readOnly = view;
        return;
    }
    if (loading) {
        QProgressBar* bar = tiskrelBusyBar(nullptr, "prestation-detail-progress");
        bar->setFixedWidth(160);
        _showPart(centred(QStringLiteral("prestation-detail-loading"), {bar}));
        return;
    }
    if (error) {
        _showPart((new ErrorView(ErrorView::Form::page, *error, actions.onRetry, QStringLiteral("Erreur lors du chargement du détail")))
                      ->withKeys(QStringLiteral("prestation-detail-error"), QStringLiteral("prestation-detail-retry"),
                                 QStringLiteral("prestation-detail-error-text")));
        return;
    }
    if (!detail) {
        QLabel* empty = _panelText(QStringLiteral("Sélectionne une intervention"), nullptr, 15);
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        _showPart(centred(QStringLiteral("prestation-detail-empty"), {empty}));
        return;
    }
    // The pointer can outlive its time on show, so part() must confirm that the editor is what
    // shows now.
    if (_content && part() == _content) {
        // Actions go first, so whatever setDetail reports reaches the new callbacks; setDetail
        // also returns early for the same task, whose actions must still be renewed.
        _content->setActions(std::move(actions));
        _content->setDetail(*detail);
        return;
    }
    auto* content = new RightPanelContent(*detail, std::move(actions));
    _showPart(content);
    _content = content;
}

RightPanelContent* PrestationRightPanel::content() const { return _content; }

ReadOnlyContent* PrestationRightPanel::readOnlyContent() const { return _readOnly; }

void PrestationRightPanel::_showPart(QWidget* part)
{
    _content.clear();
    _readOnly.clear();
    showAgreed(part);
}

/*
 * Lists the surveys page by page behind a text and step filter. Filter values move in two stages:
 * the widgets hold what is being chosen, and _reload copies it to _appliedQuery and _appliedStep,
 * which _loadPage sends to the service. Each reload raises the generation and puts a new PagedList
 * in place of the old one instead of refreshing it. A click on a row runs _open, which waits for
 * the detail page to close and then reloads in the same way.
 */
#include "devis/releves_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/workspace.h"
#include "devis/devis_cards.h"
#include "devis/releve_detail_page.h"
#include "devis/releve_format.h"
#include "devis/releve_step_chip.h"
#include "core/utils/received_formats.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RelevesPage::RelevesPage(std::optional<DevisService> service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Relevés"), false, parent), _service(service.value_or(DevisService()))
{
    setObjectName(QStringLiteral("releves-page"));
    setEyebrow(QStringLiteral("Devis"));
    setIcon(QStringLiteral("assignment"));

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("releves-search"));
    _search->setPlaceholderText(QStringLiteral("Titre ou numéro"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // A step chosen is only recorded: "Filtrer" applies it.
    _stepBox = new QComboBox;
    _stepBox->setObjectName(QStringLiteral("releve-step"));
    _stepBox->setToolTip(QStringLiteral("Étape"));
    _stepBox->addItem(QStringLiteral("Toutes"), QString());
    for (const releve::Step& step : releve::steps())
        _stepBox->addItem(step.label, step.value);
    // Connected after the items are added, so filling the box does not call this; _step starts
    // empty, which is also the data of "Toutes". The index is -1 when nothing is selected, and
    // that counts as no step too.
    connect(_stepBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _step = index < 0 ? QString() : _stepBox->itemData(index).toString();
    });
    _apply = new QPushButton(QStringLiteral("Filtrer"));
    _apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(_apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_apply, &QPushButton::clicked, this, &RelevesPage::_reload);

    auto* panel = new TiskrelFilterPanel({_search, _stepBox, _apply}, nullptr, 12);
    // Ignored keeps the panel's own width from setting a minimum for the column. Without it, the
    // fixed widths that fitToWidth gives the fields could stop the page from narrowing.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(14);
    _column->addWidget(panel);
    setBody(body);
    // Needs _column to exist. The applied filters are still empty here, so the first list,
    // generation 0, asks for surveys without any filter.
    _makeList();
}

QString RelevesPage::countLabel(qint64 total)
{
    // French keeps the singular for zero: 0 gives "0 relevé", 1 gives "1 relevé" and 2 gives "2
    // relevés".
    return QString::number(total) + QStringLiteral(" relevé") + (total >= 2 ? QStringLiteral("s") : QString());
}

QString RelevesPage::rowLine(const Json& survey)
{
    QStringList parts{releveClientName(survey), releveTypeName(survey)};
    if (const Json& day = json::at(survey, "surveyed_at"); !day.is_null())
        parts.append(frenchDateOfIso(day));
    parts.append(releve::_documentNumber(survey));
    // QString() equals any empty string, so missing parts leave no stray separator: a client
    // "Durand", no type, no day and the number "R-12" give "Durand · R-12". When every part is
    // empty the line is empty, and _row then adds no second label.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

void RelevesPage::fitToWidth()
{
    // The 32 is the column's left and right margins, 16 each. A body 732 wide leaves 700 and gets
    // the wide layout; at 731 the 699 left gives fields of 675. With no body the width counts as 0
    // and the fields fall back to 120.
    const int width = body() ? body()->width() - 32 : 0;
    if (width >= kPanelBreak) {
        _search->setFixedWidth(360);
        _stepBox->setFixedWidth(220);
    } else {
        const int inner = std::max(120, width - 24);
        _search->setFixedWidth(inner);
        _stepBox->setFixedWidth(inner);
    }
}

void RelevesPage::_makeList()
{
    // A list of its own per generation: it starts again at page 1 with the
    // filters of the moment.
    PagedList* list = new PagedList([this](int page) { return _loadPage(page); },
                                    [this](const Json& survey, QWidget* parent) { return _row(survey, parent); },
                                    QStringLiteral("Aucun relevé."), &RelevesPage::countLabel);
    list->setObjectName(QStringLiteral("releves-%1").arg(_generation));
    if (_list) {
        // replaceWidget returns the old layout item, which the caller must delete, but leaves the
        // old list alive as a child of the body. It is therefore hidden at once, so that it does
        // not show beside its successor, and destroyed later from the event loop.
        delete _column->replaceWidget(_list, list);
        _list->hide();
        _list->deleteLater();
    } else {
        _column->addWidget(list, 1);
    }
    _column->setStretchFactor(list, 1);
    _list = list;
}

void RelevesPage::_reload()
{
    // Both ways in, the button and the return from a survey, copy the fields as they stand. The
    // copies and the new generation must be set before _makeList, whose list reads the filters
    // when it loads and carries the generation in its object name.
    _appliedQuery = _search->text();
    _appliedStep = _step;
    ++_generation;
    _makeList();
}

QCoro::Task<PagedResult> RelevesPage::_loadPage(int page)
{
    // The coroutine keeps its own copy of the service across the wait. The applied filters change
    // only in _reload, together with the list, so later pages of a list are asked for with the
    // same filters as its first.
    const DevisService service = _service;
    const Json answer = co_await service.listSurveys(page, _appliedQuery, _appliedStep);
    co_return PagedResult::fromResponse(answer);
}

QWidget* RelevesPage::_row(const Json& survey, QWidget* parent)
{
    QPushButton* card = devisListCard(QStringLiteral("releve-row"), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* avatar = new QWidget(card);
    avatar->setObjectName(QStringLiteral("releve-avatar"));
    avatar->setFixedSize(40, 40);
    // The card is itself the button, so the avatar, like the chip below, lets mouse events through
    // to it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* avatarLayout = new QHBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(new TiskrelIconLabel(QStringLiteral("assignment"), 20, [](const TiskrelColors& c) { return c.onPrimaryContainer; }, avatar),
                            0, Qt::AlignCenter);
    TiskrelTheme::keepFresh(avatar, [avatar] {
        // The selector names the avatar so that the fill does not spread to the icon inside it; a
        // radius of 20 on a 40 by 40 square makes a circle.
        avatar->setStyleSheet(QStringLiteral("QWidget#releve-avatar { background: %1; border-radius: 20px; }")
                                  .arg(TiskrelTheme::colors(avatar).primaryContainer.name()));
    });
    avatar->setAttribute(Qt::WA_StyledBackground);
    row->addWidget(avatar);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Json& title = json::at(survey, "title");
    texts->addWidget(devisCardText(title.is_null() ? QStringLiteral("Relevé") : json::textOf(title), card, 700));
    if (const QString line = rowLine(survey); !line.isEmpty()) {
        QLabel* sub = devisCardText(line, card);
        sub->setObjectName(QStringLiteral("releve-row-line"));
        sub->setWordWrap(true);
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto* chip = new ReleveStepChip(json::text(survey, "workflow_status"), card);
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chip, 0, Qt::AlignVCenter);
    devisFitCard(card);

    // Copied out as text because the click comes long after this call, when the survey reference
    // may no longer be valid.
    const QString id = json::textOf(json::at(survey, "id"));
    connect(card, &QPushButton::clicked, this, [this, id] { launch(this, _open(id)); });
    return card;
}

// Takes the id by value: the coroutine stays suspended for as long as the detail page is open, and
// the reload that follows discards the row that started it.
QCoro::Task<void> RelevesPage::_open(QString surveyId)
{
    QWidget* detail = new ReleveDetailPage(surveyId, _service);
    co_await guarded(this, pushPageForResult(this, detail));
    // Whatever happened there.
    _reload();
}

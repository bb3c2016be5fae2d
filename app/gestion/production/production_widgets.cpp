/*
 * Holds the label and scroll helpers of the production pages and the read cycle they share. _read
 * numbers each request, redraws the page as loading, waits, then passes the newest answer to the
 * page's _take or keeps its failure in _error, and redraws.
 */
#include "gestion/production/production_widgets.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include "core/ui/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QLabel* productionText(const QString& text, QWidget* parent, const QString& variant, const QString& key)
{
    auto* label = new QLabel(text, parent);
    // Names and notes come from data, so Qt must not interpret markup-like characters in them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!variant.isEmpty())
        TiskrelTheme::setVariant(label, variant);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QScrollArea* productionScroll(QWidget* inner, const QString& key, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}

QScrollArea* productionScrolledColumn(QVBoxLayout** area, const QMargins& margins, const QString& key, QWidget* parent)
{
    auto* areaBox = new QWidget;
    *area = new QVBoxLayout(areaBox);
    (*area)->setContentsMargins(margins);
    (*area)->setSpacing(8);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    // The stretch sits in this outer column, so a page can empty and refill area without losing
    // what keeps it at the top.
    innerColumn->addWidget(areaBox);
    innerColumn->addStretch(1);
    return productionScroll(inner, key, parent);
}

QPushButton* productionRefreshRetry(const QString& error, const QString& key, QWidget* parent, std::function<void()> retry)
{
    auto* button = new QPushButton(QStringLiteral("Actualisation impossible. Réessayer : ") + error, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    tiskrelSetButtonIcon(button, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.primary; });
    QObject::connect(button, &QPushButton::clicked, button, std::move(retry));
    return button;
}

QCoro::Task<void> ProductionReadPage::_read(QCoro::Task<Json> request)
{
    // Starting read 2 while read 1 runs raises _requests to 2; when read 1 ends, 1 differs from 2
    // and its result is dropped. _loading then stays true until read 2 ends.
    const int number = ++_requests;
    _loading = true;
    _error.reset();
    _redraw();
    try {
        Json answer = co_await guarded(this, std::move(request));
        if (number != _requests)
            co_return;
        _take(std::move(answer));
    } catch (const Cancelled&) {
        // Passed on before the general handler, so a cancelled wait neither becomes an error text
        // nor redraws the page.
        throw;
    } catch (const std::exception& failure) {
        if (number != _requests)
            co_return;
        _error = settingsError(failure);
    }
    _loading = false;
    _redraw();
}

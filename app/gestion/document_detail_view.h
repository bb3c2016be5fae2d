#pragma once

#include "core/utils/json.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

// The open state of the collapsible sections of a document view, by section
// title. The page keeps it and hands it to every view it builds, so that a
// rebuild (after a load, an action, a change of busy) leaves them as they were.
using DocumentSectionStates = QHash<QString, bool>;

// What the page gives the view; the view never changes any of it.
struct DocumentDetailParams {
    Json document = Json::object();
    // The "relations" object of the detail answer; {} when it has none.
    Json relations = Json::object();
    QString typeLabel;
    // The type when the document has no "document_type".
    QString fallbackType;
    QList<DetailAction> actions;
    bool busy = false;
    // Reloads the document (F5 or the refresh action); the view shows its
    // progress until the task ends. It must not be a capturing coroutine lambda.
    std::function<QCoro::Task<void>()> onRefresh;
    std::function<void(const Json& linked)> onOpenLinked;
    // Without it the attachment rows cannot be tapped.
    std::function<void(const Json& attachment)> onOpenAttachment;
    std::function<void()> onEmailsChanged;
    // The page's cards (postal sends, settlement, Peppol), placed after the
    // payments; the view takes them over.
    QList<QWidget*> extraSections;
    // Kept by the page across builds; the view keeps its own when none.
    std::shared_ptr<DocumentSectionStates> sectionStates;
};

// The icon of a document type: quote, order, delivery note, pro forma,
// invoice, credit note, ticket, any other a plain document.
QString gestionDocumentTypeIcon(const QString& type);

// The read-only body of one commercial document, shared by both detail pages.
// It sends no request: everything comes from its parameters and every gesture
// goes out through their callbacks. setParams rebuilds the whole body from
// new parameters, keeping the scroll position and the sections' open state.
//
// The members named with an underscore are the view's own steps; they are
// public so that tests can check each rule on its own.
class DocumentDetailView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentDetailView(DocumentDetailParams params, QWidget* parent = nullptr);

    void setParams(DocumentDetailParams params);
    const DocumentDetailParams& params() const { return _p; }

    QScrollArea* scrollArea() const { return _scroll; }
    QWidget* body() const { return _body; }
    QAction* refreshAction() const { return _refreshAction; }
    bool isRefreshing() const { return _refreshing; }
    std::shared_ptr<DocumentSectionStates> sectionStates() const { return _states; }

    // Layout breakpoints (of the width each element is given).
    static constexpr int kColumnsFrom = 980;
    static constexpr int kSideWidth = 360;
    static constexpr int kStatTileWidth = 190;
    static constexpr int kHeroSplitFrom = 560;
    static constexpr int kWideLinesFrom = 620;
    static constexpr int kSignatureBesideFrom = 640;
    // Base64 pictures (QR code, signature) longer than this are not decoded.
    static constexpr qsizetype kMaxPictureText = 2 * 1024 * 1024;

    // ---- derived values (recomputed at each build)
    QString _type() const;
    Json _metadata() const;
    Json _client() const;
    QString _currency() const;
    QString _money(const Json& cents) const;
    bool _overdue() const;
    // Before now minus 24 hours; false when the text is not a date.
    static bool _pastByADay(const QString& dateText);
    static std::optional<QColor> _hexColor(const QString& text);

    // ---- lines
    static QString _quantity(const Json& line);
    static QString _taxRate(const Json& line);
    // A received rate exactly as sent, with the decimal comma ("5,5").
    static QString _rateText(const Json& rate);
    static std::optional<QString> _discount(const Json& line);
    // The running subtotal of every subtotal line, by the text of its "id";
    // none when a sum passes what a whole number holds.
    static std::optional<QHash<QString, qint64>> _subtotals(const QList<Json>& lines);

    // ---- amounts, payments, history
    static std::optional<QByteArray> _decodeBase64(const QString& text);
    // The picture of a data URI (base64 after the first comma); none when
    // there is no comma or the text is not base64; a null image when the
    // bytes are not a picture.
    static std::optional<QImage> _dataUriPicture(const QString& dataUri);
    static QString _dateTime(const Json& value);
    static QString _eventLabel(const Json& event);
    static QString _paymentMethodLabel(const QString& code);
    QCoro::Task<void> _copy(QString text);

    // ---- signature, order progress, links, client
    static QString _operationalLabel(const QString& code);
    static QString _linkLabel(const QString& linkType, const QString& direction);
    static QString _linkedTypeLabel(const QString& type);
    static QString _addressText(const Json& address);

signals:
    // After a build of the body, for tests and pages.
    void rebuilt();

private:
    void _rebuild();
    QWidget* _section(const QString& title, const QString& icon, QWidget* content, DetailTone tone, bool collapsible = false,
                      bool initiallyOpen = true, DetailSectionMargins margins = {});
    void _runRefresh();

    QList<QWidget*> _headingMeta();
    QWidget* _hero();
    QWidget* _lockBanner();
    QList<QWidget*> _stats();
    QList<QWidget*> _lines();
    QWidget* _layoutLine(const Json& line, const QHash<QString, qint64>& subtotals);
    QWidget* _wideLine(const Json& line);
    QWidget* _compactLine(const Json& line);
    QWidget* _lineHeader();
    QWidget* _amountsSection();
    QList<QWidget*> _paymentRequestSection();
    QWidget* _paymentRow(const QString& label, std::function<void()> onCopy, const QString& value, bool monospace = false);
    QList<QWidget*> _paymentsSection();
    QList<QWidget*> _notes();
    QList<QWidget*> _historySection();
    QList<QWidget*> _signatureSection();
    QWidget* _orderProgress();
    QList<QWidget*> _linkedSection();
    QWidget* _clientSection();
    QList<QWidget*> _attachmentsSection();
    QList<QWidget*> _linkedEmails();

    DocumentDetailParams _p;
    std::shared_ptr<DocumentSectionStates> _states;
    QScrollArea* _scroll;
    QWidget* _body = nullptr;
    QAction* _refreshAction;
    bool _refreshing = false;
};

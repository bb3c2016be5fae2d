#pragma once

#include "core/utils/json.h"
#include "gestion/widgets/document_dialog_save.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class FocusRoute;
class QBoxLayout;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The price of a letter for the options chosen so far: asked by a POST that
// only reads, sent with the handle of the dialog's named read.
using PostalPriceLoader = WriteStep<QCoro::Task<Json>(Json options)>;

// How a document goes out as a paper letter: the address, the delivery
// product, the printing and the address window, with the price the backend
// quotes as the choice changes. Its "Envoyer" sends the options through the
// page's write by the kit's dialog save step: held open while it runs,
// closed with the write's answer once the letter was taken, a refusal shown
// in its error line with the choices kept.
class PostalSendDialogState : public QWidget {
    Q_OBJECT
public:
    PostalSendDialogState(FocusRoute* route, QList<Json> addresses, QString documentLabel, QString recipientName,
                          std::function<void()> onOpenPdf, PostalPriceLoader loadPrice, DocumentDialogSave save,
                          QWidget* parent = nullptr);

    // "address_key", and with selections the four other options.
    Json _options(bool withSelections = true) const;
    // Asks the price; only the latest request's answer is shown.
    QCoro::Task<void> _recalc(bool first);
    void _change(const QString& key, const QString& value);
    void _send();

    QList<QWidget*> actions() const;
    // True while the price is asked (the send waits for it).
    bool isBusy() const { return _pricing; }
    QString priceText() const { return _price; }
    QString detailText() const { return _detail; }
    QString errorText() const { return _error.value_or(QString()); }
    // Preview and fields side by side from this width.
    static constexpr int kSideBySideFrom = 680;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _redraw();
    QComboBox* _choice(const char* key, const QList<QPair<QString, QString>>& entries, const QString& option);

    FocusRoute* _route;
    QList<Json> _addresses;
    PostalPriceLoader _loadPrice;
    DocumentDialogSave _write;
    QString _addressKey;
    QString _product = QStringLiteral("cheap");
    QString _printMode = QStringLiteral("simplex");
    QString _spectrum = QStringLiteral("grayscale");
    QString _position = QStringLiteral("left");
    QString _price = QStringLiteral("Calcul du prix…");
    QString _detail;
    std::optional<QString> _error;
    bool _pricing = false;
    bool _started = false;
    bool _changed = false;
    int _requests = 0;

    QBoxLayout* _halves = nullptr;
    QComboBox* _address = nullptr;
    QComboBox* _productBox = nullptr;
    QComboBox* _printBox = nullptr;
    QComboBox* _spectrumBox = nullptr;
    QComboBox* _positionBox = nullptr;
    QLabel* _priceLabel = nullptr;
    QLabel* _detailLabel = nullptr;
    QLabel* _errorLabel = nullptr;
    QProgressBar* _ring = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _sendButton = nullptr;
};

// The write's answer once the letter was taken, or nothing; nothing at once,
// without a dialog, when there is no address.
QCoro::Task<std::optional<Json>> postalSendDialog(QWidget* context, QList<Json> addresses, QString documentLabel, QString recipientName,
                                                  std::function<void()> onOpenPdf, PostalPriceLoader loadPrice, DocumentDialogSave save);

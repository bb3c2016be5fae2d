/*
 * Declares the form widget that keeps a message's choices as plain fields beside the widgets that
 * show them. Channel, method, reply mode and attachments sit in members such as _channel, while
 * the typed texts stay in their line and text edits. draft() returns all of it as one
 * ComposerDraft, the type that composerCheck() tests and composerBody() turns into JSON. Work that
 * waits, such as opening, picking files and sending, is written as coroutines.
 */
#pragma once

#include "communication/communication_composer_state.h"
#include "communication/services/communication_service.h"

#include <QList>
#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

// These types appear here as pointers only, so a declaration is enough. ComposerAttachment is held
// by value in a list, which is why its header is included above.
class CommunicationMarkupPreview;
class CommunicationRecipientSection;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TapFrame;
class TiskrelChoiceChip;

// The form that writes one message (e-mail, SMS, WhatsApp) or one in-app
// notification and hands it to the messaging engine. It keeps the service
// it was made with for its whole life and always opens empty.
class CommunicationComposerBody : public QWidget {
    Q_OBJECT
public:
    explicit CommunicationComposerBody(CommunicationService service, QWidget* parent = nullptr);
    ~CommunicationComposerBody() override;

    void chooseChannel(const QString& channel);
    void chooseMethod(const QString& id);
    void chooseReplyMode(const QString& mode);
    // addAttachments() works on its own copy of the list it is given, so an attachment added or
    // removed while it reads is absent from its result.
    QCoro::Task<void> pickAttachments();
    void removeAttachment(int index);
    void send();

    // What the form holds now.
    ComposerDraft draft() const;
    QString channel() const { return _channel; }
    QString methodId() const { return _methodId; }
    QString idempotencyKey() const { return _key; }
    bool isLoading() const { return _loading; }
    bool isSending() const;
    static constexpr const char* kSendAction = "communication-composer-send";
    bool isAvailable(const QString& channel) const;
    QString engineError() const { return _engineError; }
    QString errorText() const { return _error; }
    QString successText() const { return _success; }
    const QList<ComposerAttachment>& attachments() const { return _attachments; }
    CommunicationRecipientSection* recipientSection() const { return _recipient; }
    QList<QLineEdit*> replyFields() const { return _choiceFields; }
    // The channel options a row at this width of the section.
    static int optionColumns(int width) { return width >= 560 ? 3 : 2; }
    // The summary's "Méthode".
    QString methodSummary() const;

    static constexpr int kColumnWidth = 1000;
    // At this width a column of kColumnWidth leaves 1040 - 1000 = 40 pixels over, 20 on each side
    // when centred.
    static constexpr int kCentredFrom = 1040;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _open();
    // The body is taken by value because a coroutine keeps its parameters in its own frame: the
    // bytes stay alive across each suspension, whatever the caller does with its copy.
    QCoro::Task<void> _send(WriteHandle write, QByteArray body, bool notification);
    void _autoChooseMethod();
    void _addChoice();
    void _placeOptions();
    void _fitColumn();
    void _redraw();
    void _redrawMethods();
    void _redrawChoices();
    void _redrawAttachments();
    void _redrawSummary();

    CommunicationService _service;
    QMap<QString, QList<Json>> _methods;
    bool _loading = true;
    QString _engineError;
    // composerBody() writes this key as it stands and never makes one, so two sends carry the same
    // key just as long as this field is left unchanged between them.
    QString _key;
    QString _channel = QStringLiteral("email");
    // Kept as text, but composerBody() sends it as a whole number and writes null when it does not
    // parse. Empty means no method, which composerCheck() refuses on a message channel.
    QString _methodId;
    QString _replyMode = QStringLiteral("none");
    // Only an e-mail carries these: on another channel composerBody() writes an empty array
    // whatever the list holds.
    QList<ComposerAttachment> _attachments;
    // While picked files are read, the attachments change by no other hand.
    bool _picking = false;
    QString _error;
    QString _success;

    // The widget pointers from here on have no initialiser, so the constructor must set each one
    // before anything reads it, event handlers included.
    QScrollArea* _scroll;
    QWidget* _content;
    QVBoxLayout* _column;
    QWidget* _engineBanner;
    QLabel* _engineText;
    QWidget* _successBanner;
    QLabel* _successText;
    QWidget* _errorBanner;
    QLabel* _errorText;
    CommunicationRecipientSection* _recipient;
    QLabel* _recipientSubtitle;
    QWidget* _optionsBox;
    QGridLayout* _optionsGrid;
    // optionColumns() returns 2 or 3, so the starting 0 matches no real layout.
    int _optionColumns = 0;
    QList<TapFrame*> _options;
    QList<QLabel*> _optionLines;
    QProgressBar* _methodsBusy;
    QLabel* _noMethod;
    QLabel* _methodLabel;
    QWidget* _methodCards;
    QVBoxLayout* _methodRows;
    QWidget* _whatsappBox;
    QLineEdit* _whatsapp;
    QLabel* _notificationNote;
    QLabel* _contentTitle;
    QLabel* _contentSubtitle;
    QWidget* _subjectBox;
    QLabel* _subjectLabel;
    QLineEdit* _subject;
    QWidget* _toolbar;
    QPlainTextEdit* _body;
    QLabel* _bodyHelp;
    CommunicationMarkupPreview* _preview;
    QWidget* _attachmentsBox;
    QPushButton* _attachButton;
    QVBoxLayout* _attachmentRows;
    QWidget* _repliesCard;
    QList<TiskrelChoiceChip*> _replyChips;
    QWidget* _choicesBox;
    QVBoxLayout* _choiceRows;
    QList<QLineEdit*> _choiceFields;
    QPushButton* _addChoiceButton;
    QLabel* _replyNote;
    QComboBox* _language;
    QLabel* _summaryRecipient;
    QLabel* _summaryChannel;
    QLabel* _summaryMethod;
    QLabel* _summaryAttachments;
    QPushButton* _sendButton;
    QProgressBar* _sendBusy;
};

#pragma once

#include "communication/services/communication_service.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// A whole number typed as text, by the kit's reader (a sign, grouped digits, no exponent); none otherwise.
std::optional<qint64> communicationWholeNumber(const QString& text);
// The labels of the quotas' and the opt-outs' channels; a key neither
// table has is shown as it comes.
QString communicationQuotaChannelLabel(const QString& channel);
const QList<QPair<QString, QString>>& communicationOptOutChannels();
QString communicationOptOutChannelLabel(const QString& channel);

// A section's content holder: it loads once when first shown (a progress bar
// "<key>-loading" meanwhile), then shows what the builder makes of the answer,
// or the failure text centred ("<key>-error"), with no retry. A reload keeps
// the content on screen until its own answer; only the newest load draws.
class CommunicationSectionLoader : public QWidget {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<Json>()>;
    using Build = std::function<QWidget*(const Json& answer)>;

    CommunicationSectionLoader(QString key, Load load, Build build, QWidget* parent = nullptr);

    void _reload();
    bool isLoading() const { return _loading; }
    int loads() const { return _number; }
    QWidget* shown() const { return _shown; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _run(int number);
    void _show(QWidget* widget);

    QString _key;
    Load _load;
    Build _build;
    QVBoxLayout* _column;
    QPointer<QWidget> _shown;
    bool _started = false;
    bool _loading = false;
    int _number = 0;
};

// "Image de marque": five fields filled from the server once per visit and
// saved as typed (trimmed, null when blank); nothing reloads after a save.
class CommunicationBrandingTab : public QWidget {
    Q_OBJECT
public:
    explicit CommunicationBrandingTab(CommunicationService service, QWidget* parent = nullptr);

    struct Field {
        const char* key;
        const char* label;
        bool multiLine;
    };
    static const std::array<Field, 5>& fields();

    CommunicationSectionLoader* loader() const { return _loader; }
    bool isSaving() const;
    QString text(int index) const;
    QCoro::Task<void> _save(WriteHandle write);

private:
    CommunicationService _service;
    CommunicationSectionLoader* _loader;
    QWidget* _form;
    std::array<QWidget*, 5> _editors{};
    QPushButton* _saveButton = nullptr;
    bool _filled = false;
};

// "Quotas": one card per channel row; a tap on any but Peppol's edits its caps.
class CommunicationQuotasTab : public QWidget {
    Q_OBJECT
public:
    explicit CommunicationQuotasTab(CommunicationService service, QWidget* parent = nullptr);

    CommunicationSectionLoader* loader() const { return _loader; }
    static QString subtitle(const Json& row);
    QCoro::Task<void> _edit(Json row);

private:
    QWidget* _draw(const Json& answer);

    CommunicationService _service;
    CommunicationSectionLoader* _loader;
};

// "Désinscrits": the first page of opted-out recipients, added by a dialog,
// put back by "Réinscrire" without a confirmation.
class CommunicationOptOutsTab : public QWidget {
    Q_OBJECT
public:
    explicit CommunicationOptOutsTab(CommunicationService service, QWidget* parent = nullptr);

    CommunicationSectionLoader* loader() const { return _loader; }
    QCoro::Task<void> _add();
    QCoro::Task<void> _remove(WriteHandle write, qint64 id);

private:
    QWidget* _draw(const Json& answer);

    CommunicationService _service;
    CommunicationSectionLoader* _loader;
};

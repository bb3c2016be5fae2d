#pragma once

#include "core/company/company_access_service.h"
#include "core/utils/clock.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QStackedLayout;

// The screen between the sign-in and the home shell: keeps the remembered
// company when the account still reaches it, takes the only company when
// there is one, else lets the user choose; then shows the home shell of the
// active company, a new one for every company.
class CompanyContextGate : public QWidget {
    Q_OBJECT
public:
    // Builds the home shell of a company; the shell reads the companies,
    // the chosen one and the switch operation from the gate.
    using ShellFactory = std::function<QWidget*(const QString& slug, CompanyContextGate* gate)>;
    static void setShellFactory(ShellFactory factory);
    // The remembered company's shell is built ahead, hidden, while the
    // company list is asked for (buildsAhead() is true meanwhile: the shell
    // starts none of its work yet). Once the list reaches that company the
    // shell is shown and handed to the opener, which starts it; otherwise it
    // is dropped unused.
    using ShellOpener = std::function<void(QWidget* shell, CompanyContextGate* gate)>;
    static void setShellOpener(ShellOpener opener);
    bool buildsAhead() const { return _buildingAhead; }
    // Started, not waited for, whenever a company becomes active: the
    // reminders area registers this device for its pushes there at start-up.
    using PushRegistration = std::function<QCoro::Task<void>()>;
    static void setPushRegistration(PushRegistration registration);

    explicit CompanyContextGate(QWidget* parent = nullptr);
    ~CompanyContextGate() override;

    // How long the window waits for a shell built ahead before it shows the
    // waiting page instead.
    static inline Tunable kFirstScreenWait{std::chrono::milliseconds(250)};
    // The push registration waits at most this long for the frame showing
    // the company when the gate is on screen but not drawn.
    static inline Tunable kPushRegistrationAtTheLatest{std::chrono::milliseconds(500)};

    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<CompanyChoice>& companies() const { return _companies; }
    const std::optional<QString>& selectedSlug() const { return _selectedSlug; }
    std::optional<CompanyChoice> selectedCompany() const;
    // The shown shell; a shell built ahead counts once opened.
    QWidget* shell() const { return _shellAhead ? nullptr : _shell.data(); }

    // The company switch, also handed to the home shell.
    void select(const CompanyChoice& company);
    QCoro::Task<void> _select(CompanyChoice company);
    QCoro::Task<void> _load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onSessionChanged();
    void _redraw();
    void _buildShellAhead();
    void _releaseFirstFrame();
    QWidget* _buildChooser();
    void _startPushRegistration();

    CompanyAccessService _service;
    bool _loading = true;
    std::optional<QString> _error;
    QList<CompanyChoice> _companies;
    std::optional<QString> _selectedSlug;

    QStackedLayout* _stack = nullptr;
    QWidget* _progress = nullptr;
    QPointer<QWidget> _chooser;
    QPointer<QWidget> _shell;
    QString _shellSlug;
    bool _buildingAhead = false;
    bool _shellAhead = false; // built ahead, not yet opened
    bool _aheadAsked = false;
    bool _holdsFirstFrame = false;
};

// A card with a message on the error colours and a "Réessayer" button.
class CompanyErrorCard : public QFrame {
    Q_OBJECT
public:
    CompanyErrorCard(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
};

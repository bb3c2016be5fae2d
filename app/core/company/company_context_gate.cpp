/*
 * Takes the account from sign-in to the home shell of one company. The constructor starts _load(),
 * which asks the service for the companies and settles on the remembered one, the only one, or
 * none. Methods change _loading, _error, _companies and _selectedSlug first and then call
 * _redraw(), which alone decides whether the waiting page, the chooser or a shell is current.
 * _loading also shuts out _onSessionChanged() while _load() or _select() writes the session. The
 * shell factory, shell opener and push registration are process-wide and shared by all gates.
 */
#include "core/company/company_context_gate.h"

#include "core/session/app_session.h"
#include "core/ui/after_first_paint.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "engine/engine.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Serves twice: as the factory until another is set, and in _redraw() when the set factory returns
// null.
QWidget* placeholderShell(const QString& slug, CompanyContextGate* gate)
{
    auto* shell = new QLabel(slug, gate);
    shell->setObjectName(QStringLiteral("home-shell-placeholder"));
    shell->setTextFormat(Qt::PlainText);
    shell->setAlignment(Qt::AlignCenter);
    return shell;
}

// A local static is built on first use, so a factory can be set at any point of the start-up
// without depending on the order in which globals are initialised.
CompanyContextGate::ShellFactory& shellFactory()
{
    static CompanyContextGate::ShellFactory factory = placeholderShell;
    return factory;
}

// Empty until one is set, hence the test in _redraw() before the call.
CompanyContextGate::ShellOpener& shellOpener()
{
    static CompanyContextGate::ShellOpener opener;
    return opener;
}

// Hands out a rule rather than a colour: the member is read from whichever palette the caller
// passes in.
TiskrelColorPick gateColourPick(QColor TiskrelColors::*member)
{
    return [member](const TiskrelColors& colors) { return colors.*member; };
}

CompanyContextGate::PushRegistration& gatePushRegistration()
{
    static CompanyContextGate::PushRegistration registration;
    return registration;
}

// The page shown while the companies are on their way. Its spinner is made
// when the page is first shown: most starts never show it (the remembered
// company's shell, built meanwhile, opens first), and laying a spinner out
// styles it and loads a font of its own.
class WaitingPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Runs at every showing, so an existing layout is the sign that the spinner was already made.
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (layout())
            return;
        auto* column = new QVBoxLayout(this);
        auto* spinner = new QProgressBar(this);
        spinner->setObjectName(QStringLiteral("company-gate-progress"));
        // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        column->addStretch();
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch();
        // A child added to a parent that is already visible would only appear on a later turn of
        // the event loop; showing it and activating the layout places it at once.
        spinner->show();
        column->activate();
    }
};

} // namespace

void CompanyContextGate::setShellFactory(ShellFactory factory)
{
    // An empty factory brings the placeholder back, so shellFactory() can be called without a
    // test.
    shellFactory() = factory ? std::move(factory) : ShellFactory(placeholderShell);
}

void CompanyContextGate::setShellOpener(ShellOpener opener) { shellOpener() = std::move(opener); }

void CompanyContextGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While the list is on its way, the remembered company's shell is built.
    const std::optional<QString> active = AppSession::instance().activeCompanySlug();
    // _aheadAsked allows one attempt for each gate: the constructor may have made it already, and
    // a gate hidden and shown again does not repeat it.
    if (_loading && !_shell && !_aheadAsked && active && !active->isEmpty()) {
        _aheadAsked = true;
        _buildShellAhead();
    }
}

// Builds the shell behind the waiting page. It joins the stack without becoming current, and stays
// out of shell() until _redraw() opens it. A null from the factory leaves no trace; _redraw() then
// builds the shell in the usual way.
void CompanyContextGate::_buildShellAhead()
{
    const std::optional<QString> active = AppSession::instance().activeCompanySlug();
    if (!_loading || _shell || !active || active->isEmpty())
        return;
    // True only during the factory call, so a shell has to read buildsAhead() while it is being
    // constructed.
    _buildingAhead = true;
    QWidget* shell = shellFactory()(*active, this);
    _buildingAhead = false;
    if (!shell)
        return;
    _shell = shell;
    _shellSlug = *active;
    _shellAhead = true;
    _stack->addWidget(shell);
    // Styled now, not when shown.
    shell->ensurePolished();
}

CompanyContextGate::CompanyContextGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("company-gate"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    // The waiting page must be in the stack before the first _redraw(), because _loading starts
    // true and that call makes it current.
    _progress = new WaitingPage(this);
    _stack->addWidget(_progress);

    connect(&AppSession::instance(), &AppSession::changed, this, &CompanyContextGate::_onSessionChanged);
    _redraw();
    // Read before _load() starts, since the load takes the answer that was asked ahead.
    const bool askedAhead = CompanyAccessService::askedAhead();
    launch(this, _load());
    // The companies asked ahead come on a thread of their own: the remembered
    // company's shell is built now, and the window waits for it (a while at
    // most) so that it opens on the shell rather than on the waiting page.
    const std::optional<QString> active = AppSession::instance().activeCompanySlug();
    // _loading is tested again because the load may have ended by now. The shell has to be built
    // after the launch: _load() begins with a _redraw() under _loading, which would drop it.
    if (askedAhead && _loading && active && !active->isEmpty()) {
        // Without a running engine the shell is still built ahead, but no window is held for it.
        if (engine::Engine* engine = engine::Engine::current()) {
            engine->holdFirstFrame(kFirstScreenWait.value());
            _holdsFirstFrame = true;
        }
        // Set before the build so that the coming showEvent() does not build a second shell.
        _aheadAsked = true;
        _buildShellAhead();
    }
}

// A load cancelled along with the gate does not reach its own release, so a hold still open ends
// here.
CompanyContextGate::~CompanyContextGate() { _releaseFirstFrame(); }

// The exchange pairs one release with one hold, so each end of _load() and the destructor may call
// this without counting.
void CompanyContextGate::_releaseFirstFrame()
{
    if (std::exchange(_holdsFirstFrame, false))
        if (engine::Engine* engine = engine::Engine::current())
            engine->releaseFirstFrame();
}

// Empty as well when the selected slug is not in _companies, as select() does not check that its
// company is in the list.
std::optional<CompanyChoice> CompanyContextGate::selectedCompany() const
{
    if (_selectedSlug)
        for (const CompanyChoice& company : _companies)
            if (company.slug == *_selectedSlug)
                return company;
    return std::nullopt;
}

void CompanyContextGate::setPushRegistration(PushRegistration registration)
{
    gatePushRegistration() = std::move(registration);
}

// The registration is looked up when the callback runs, so one set after the company was chosen
// but before the paint still counts. An empty one starts nothing.
void CompanyContextGate::_startPushRegistration()
{
    // Nothing on screen shows it: it goes out once the frame showing the
    // company is drawn, not before it. Not waited for; it records its own
    // failures.
    afterFirstPaint(this, [] {
        if (const PushRegistration registration = gatePushRegistration())
            launch(nullptr, registration());
    }, kPushRegistrationAtTheLatest.value());
}

// Runs at construction and again from the retry button. A remembered company in the list is kept;
// otherwise it is forgotten, a sole company is taken, and none or several lead to the chooser. A
// failure at any await also ends in the chooser, with _error set.
QCoro::Task<void> CompanyContextGate::_load()
{
    _loading = true;
    _error.reset();
    _redraw();
    // The copy lives in the coroutine's frame, so the request does not depend on a member of a
    // gate that may be destroyed while it is awaited.
    const CompanyAccessService service = _service;
    try {
        const QList<CompanyChoice> companies = co_await guarded(this, service.accessibleCompanies());
        // Read after the await: the session may have changed meanwhile, and _onSessionChanged()
        // ignores changes during a load.
        const std::optional<QString> active = AppSession::instance().activeCompanySlug();
        const bool remembered = active && !active->isEmpty();
        bool reached = false;
        for (const CompanyChoice& company : companies)
            reached = reached || (remembered && company.slug == *active);
        // The state is complete and _loading cleared before _redraw(), which would otherwise stay
        // on the waiting page. The first frame is released only afterwards, so that it shows the
        // shell.
        if (reached) {
            _companies = companies;
            _selectedSlug = *active;
            _loading = false;
            _redraw();
            _releaseFirstFrame();
            _startPushRegistration();
            co_return;
        }
        // The empty slug stands for no company. It is written while _loading is still true, so the
        // session's signal does not draw a chooser in between.
        if (remembered)
            co_await guarded(this, AppSession::instance().selectCompany(QString()));
        // The selection is taken over only once the session has accepted it; if selectCompany()
        // throws, _companies and _selectedSlug keep their values and the error is shown.
        if (companies.size() == 1) {
            co_await guarded(this, AppSession::instance().selectCompany(companies.first().slug));
            _companies = companies;
            _selectedSlug = companies.first().slug;
            _loading = false;
            _redraw();
            _releaseFirstFrame();
            _startPushRegistration();
            co_return;
        }
        // Here the list has no entry or at least two, and _selectedSlug is unset, so _redraw()
        // builds the chooser.
        _companies = companies;
        _loading = false;
        _redraw();
    } catch (const Cancelled&) {
        // Passed on without touching the gate, and kept apart from the handler below so that a
        // cancelled load is not shown as an error.
        throw;
    } catch (...) {
        _loading = false;
        _error = stripExceptionPrefix(errorText(std::current_exception()));
        _redraw();
    }
    // Reached by the chooser and the error; the two branches that open a company release the frame
    // before they return.
    _releaseFirstFrame();
}

void CompanyContextGate::select(const CompanyChoice& company) { launch(this, _select(company)); }

// The company is taken by value because the coroutine outlives the call: a reference to the
// caller's object could dangle after the first await.
QCoro::Task<void> CompanyContextGate::_select(CompanyChoice company)
{
    // Choosing the current company again keeps its shell and everything in it.
    if (_selectedSlug && company.slug == *_selectedSlug)
        co_return;
    // This drops the old company's shell before the session changes, so it is no longer on screen
    // when the new company becomes active.
    _loading = true;
    _redraw();
    try {
        co_await guarded(this, AppSession::instance().selectCompany(company.slug));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The company could not be remembered: back to the chooser with the reason.
        _loading = false;
        // Without the reset _redraw() would build the previous company's shell again and the
        // reason would stay unseen.
        _selectedSlug.reset();
        _error = stripExceptionPrefix(errorText(std::current_exception()));
        _redraw();
        co_return;
    }
    _selectedSlug = company.slug;
    _loading = false;
    _redraw();
    _startPushRegistration();
}

// Follows a change of company made elsewhere. With "a" and "b" listed, a change to "b" opens its
// shell, while a change to "c" clears the selection and leads to the chooser.
void CompanyContextGate::_onSessionChanged()
{
    if (_loading)
        return;
    const std::optional<QString> active = AppSession::instance().activeCompanySlug();
    if (active == _selectedSlug)
        return;
    std::optional<QString> next;
    for (const CompanyChoice& company : _companies)
        if (active && company.slug == *active)
            next = company.slug;
    _selectedSlug = next;
    _redraw();
}

// Loading comes before the chooser, and the chooser before the shell. Switching from "a" to "b"
// passes here twice: under _loading the shell of "a" goes, then the shell of "b" is built. A shell
// built ahead survives only if the first call after loading finds its slug selected.
void CompanyContextGate::_redraw()
{
    // Whatever is shown is rebuilt; a shell survives only while its company stays selected.
    const bool keepShell = !_loading && _selectedSlug && _shell && _shellSlug == *_selectedSlug;
    if (_shell && !keepShell) {
        _stack->removeWidget(_shell);
        _shell->hide();
        _shell->deleteLater(); // it may be the caller of the switch
        _shell = nullptr;
        _shellSlug.clear();
        _shellAhead = false;
    }
    if (_chooser) {
        _stack->removeWidget(_chooser);
        _chooser->hide();
        // Deleted later because the clicked row or retry button sits inside the chooser and its
        // signal may still be running.
        _chooser->deleteLater();
        _chooser = nullptr;
    }
    if (_loading) {
        _stack->setCurrentWidget(_progress);
        return;
    }
    if (!_selectedSlug) {
        _chooser = _buildChooser();
        _stack->addWidget(_chooser);
        _stack->setCurrentWidget(_chooser);
        return;
    }
    if (!_shell) {
        _shellSlug = *_selectedSlug;
        _shell = shellFactory()(_shellSlug, this);
        if (!_shell)
            _shell = placeholderShell(_shellSlug, this);
        _stack->addWidget(_shell);
    }
    _stack->setCurrentWidget(_shell);
    // The flag is cleared before the opener runs, so shell() already returns the shell there and
    // it is opened once. A shell built just above skips the opener, as buildsAhead() was false
    // during its construction.
    if (std::exchange(_shellAhead, false) && shellOpener())
        shellOpener()(_shell, this);
}

// Built anew at each _redraw() that needs it, from the _error and _companies of that moment, so
// nothing in it has to be updated later.
QWidget* CompanyContextGate::_buildChooser()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("company-chooser"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    TiskrelTheme::setRole(scroll, QStringLiteral("page"));

    auto* canvas = new QWidget(scroll);
    auto* outer = new QHBoxLayout(canvas);
    auto* column = new QWidget(canvas);
    // The column takes the width first, up to 620; what remains in a wider window goes to the two
    // outer stretches, which centres it.
    column->setMaximumWidth(620);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);

    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new TiskrelIconLabel(QStringLiteral("domain"), 48, gateColourPick(&TiskrelColors::primary), column), 0,
                      Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("Choisir une société"), column);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall));
    layout->addWidget(title);
    auto* line = plainLabel(QStringLiteral("Les données affichées seront limitées à cette société."), column);
    line->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    layout->addWidget(line);

    const auto retry = [this] { launch(this, _load()); };
    // The error comes first: a failed first load leaves the list empty too, and would otherwise
    // read as an account without companies.
    if (_error) {
        layout->addWidget(new CompanyErrorCard(*_error, retry, column));
    } else if (_companies.isEmpty()) {
        layout->addWidget(
            new CompanyErrorCard(QStringLiteral("Aucune société active n’est accessible pour ce compte."), retry, column));
    } else {
        auto* card = new QFrame(column);
        card->setObjectName(QStringLiteral("company-list"));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (int i = 0; i < _companies.size(); ++i) {
            // A copy, which the click handler keeps, so the row does not depend on _companies
            // staying unchanged.
            const CompanyChoice company = _companies.at(i);
            // Dividers stand between rows only: three companies give two.
            if (i > 0) {
                auto* divider = new QFrame(card);
                divider->setFixedHeight(1);
                // The colour is looked up inside the callback, so each run uses the colours of
                // that moment.
                TiskrelTheme::keepFresh(divider, [divider] {
                    divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                               .arg(TiskrelTheme::colors(divider).outlineVariant.name()));
                });
                rows->addWidget(divider);
            }
            auto* row = new QPushButton(card);
            row->setObjectName(QStringLiteral("company-choice-") + company.slug);
            row->setFlat(true);
            row->setProperty("tkVariant", QStringLiteral("text"));
            row->setCursor(Qt::PointingHandCursor);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(14, 10, 14, 10);
            auto* badge = new QFrame(row);
            badge->setFixedSize(40, 40);
            // Half of the 40 pixel side, which makes the tile a circle.
            badge->setStyleSheet(QStringLiteral("border-radius: 20px;"));
            TiskrelTheme::setRole(badge, QStringLiteral("tintTile"));
            auto* badgeLayout = new QVBoxLayout(badge);
            badgeLayout->setContentsMargins(0, 0, 0, 0);
            badgeLayout->addWidget(new TiskrelIconLabel(QStringLiteral("business"), 22, gateColourPick(&TiskrelColors::primary), badge),
                                   0, Qt::AlignCenter);
            rowLayout->addWidget(badge);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            auto* name = plainLabel(company.nom, row);
            name->setObjectName(QStringLiteral("company-name"));
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            texts->addWidget(name);
            if (!company.numeroTva.isEmpty()) {
                auto* vat = plainLabel(company.numeroTva, row);
                TiskrelTheme::setTextRole(vat, QStringLiteral("secondary"));
                texts->addWidget(vat);
            }
            rowLayout->addLayout(texts, 1);
            rowLayout->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22,
                                                      gateColourPick(&TiskrelColors::onSurfaceVariant), row));
            // The labels and the badge cover the button and would take its clicks. The search is
            // recursive and has to come after the last child is added.
            for (QWidget* child : row->findChildren<QWidget*>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The buttons' style sheet has its own minimum height, which would clip the badge.
            row->setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; border-radius: 0px; padding: 0px; }")
                                   .arg(rowLayout->sizeHint().height()));
            connect(row, &QPushButton::clicked, this, [this, company] { select(company); });
            rows->addWidget(row);
        }
        layout->addWidget(card);
    }
    layout->addStretch(1);
    // Set last, because a scroll area expects the widget's layout to be in place; it also takes
    // ownership of the canvas.
    scroll->setWidget(canvas);
    return scroll;
}

// The retry callback leads to _redraw(), which discards the chooser holding this card; the card
// lasts through the click because that deletion is deferred. An empty callback makes the button do
// nothing.
CompanyErrorCard::CompanyErrorCard(const QString& message, std::function<void()> onRetry, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("company-error"));
    TiskrelTheme::setRole(this, QStringLiteral("noticeError"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    auto* text = plainLabel(message, this);
    text->setObjectName(QStringLiteral("company-error-text"));
    text->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("onErrorContainer"));
    layout->addWidget(text);
    auto* retry = new QPushButton(QStringLiteral("Réessayer"), this);
    retry->setObjectName(QStringLiteral("company-retry"));
    tiskrelSetButtonIcon(retry, QStringLiteral("refresh"), 18, gateColourPick(&TiskrelColors::primary));
    connect(retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
}

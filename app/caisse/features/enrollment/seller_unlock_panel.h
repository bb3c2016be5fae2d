#pragma once

#include "core/utils/write_handle.h"
#include "caisse/features/enrollment/pin_pad.h"
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>


class QLabel;
class QScrollArea;
class TerminalIdentity;

// The seller list and the PIN pad that unlock the till. Restores the device
// identity and fetches the sellers when first shown; hands the unlock data
// to onUnlocked.
class SellerUnlockPanel : public QWidget {
    Q_OBJECT
public:
    // Side by side from this width, when there are sellers.
    static constexpr int kSideBySideWidth = 680;
    // More sellers than this: a drop-down (stacked) or a permanent scroll bar (side by side).
    static constexpr int kMaxTiles = 8;

    SellerUnlockPanel(TerminalIdentity& terminal, bool compact, std::optional<QString> storeUuid,
                      std::function<void(Json)> onUnlocked, QWidget* parent = nullptr);

    // Fetches the seller list again.
    void reload();
    void setCompact(bool compact);

    bool isSideBySide() const { return _sideBySide; }
    bool isLoading() const { return _loading; }
    // While an unlock runs (the kit's press).
    bool isBusy() const;
    std::optional<QString> errorText() const { return _error; }
    std::optional<QString> selected() const { return _selected; }
    PinPad* pinPad() const { return _pad; }

    // A seller's tile: the initial in a circle and the name on two lines at most.
    class UserBadge : public QAbstractButton {
    public:
        UserBadge(const QString& name, bool selected, QWidget* parent = nullptr);
        QSize sizeHint() const override { return {104, 112}; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        bool _selected;
    };

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Reads the sellers (restoring the device's identity first, when asked).
    QCoro::Task<void> _load(bool restore);
    // The unlock's press: the PIN sent; a refusal drawn on the panel, any
    // other failure left to the kit.
    QCoro::Task<void> _unlock(WriteHandle write, QString pin);
    void _submit(QString pin);
    void _choose(const QString& keycloakId);
    bool _wantsSideBySide() const;
    void _rebuild();
    QWidget* _sellerChoice(QWidget* parent);
    PinPad* _takePad(bool create);
    QString _nameOf(const QString& keycloakId) const;

    TerminalIdentity& _terminal;
    bool _compact;
    std::optional<QString> _storeUuid;
    std::function<void(Json)> _onUnlocked;

    Json _sellers = Json::array();
    std::optional<QString> _selected;
    bool _loading = true;
    std::optional<QString> _error;
    bool _started = false;
    bool _sideBySide = false;
    int _loadCounter = 0;
    int _scrollPosition = 0;

    QPointer<QWidget> _content;
    QPointer<PinPad> _pad;
    QPointer<QScrollArea> _tiles;
};

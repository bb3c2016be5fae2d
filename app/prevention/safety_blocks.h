#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// Display blocks shared by the prevention module's detail pages, dashboard,
// resources and settings.

// A titled card: an optional icon (primary colour, 20 px), the title, an
// optional element on the right of the title, then the content. Radius 16,
// the faint outline, 14 px below it.
class SafetyBlock : public QWidget {
    Q_OBJECT
public:
    SafetyBlock(const QString& title, QWidget* content, QWidget* trailing = nullptr, const QString& icon = {},
                QWidget* parent = nullptr);

    QString title() const { return _title; }

private:
    QString _title;
};

// A square of size in a colour, corners of radius (a disc at size / 2): the
// ground of a reminder's picture or emoji.
class SafetyColourTile : public QWidget {
public:
    SafetyColourTile(const QColor& colour, int size, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _colour;
    qreal _radius;
};

// One label (130 px column, weight 700) and its value; a value blank after
// trimming reads "—".
QWidget* safetyFact(const QString& label, const QString& value, QWidget* parent = nullptr);

// A list of texts with dots, or green check marks with checks set; an empty
// list reads emptyText.
QWidget* safetyBullets(const QStringList& texts, bool checks = false,
                       const QString& emptyText = QStringLiteral("Aucun élément."), QWidget* parent = nullptr);

// The emoji of a methodology reminder's icon key; none for a key outside the
// table (the callers choose the fallback).
std::optional<QString> safetyReminderEmojiOf(const QString& key);
// The emoji of a reminder's icon, "📘" for a missing or unknown key.
QString safetyReminderEmoji(const Json& key);

// The list with the entry at `from` taken out and put back at `to`, counted
// in the list without it. None when nothing moves (same place, or a position
// out of range).
template <typename T>
std::optional<QList<T>> safetyMovedEntries(const QList<T>& entries, qsizetype from, qsizetype to)
{
    if (from < 0 || from >= entries.size() || to < 0 || to >= entries.size() || from == to)
        return std::nullopt;
    QList<T> moved = entries;
    T entry = moved.takeAt(from);
    moved.insert(to, std::move(entry));
    return moved;
}

// "Supprimer ?" with « name » and " sera supprimé définitivement." (long
// form) or " sera supprimé." (short form); "Supprimer" in the error colour,
// key "safety-delete-confirm". True only for that answer.
QCoro::Task<bool> safetyConfirmDelete(QWidget* context, QString name, bool longForm);

#include "core/http/plain_error_message.h"

#include "core/utils/json.h"

#include <QRegularExpression>
#include <QSet>

bool looksLikeHtml(const QString& trimmedText)
{
    return trimmedText.startsWith(QLatin1Char('<')) || trimmedText.contains(QStringLiteral("<html"), Qt::CaseInsensitive);
}

bool looksLikeFrenchText(const QString& trimmedText)
{
    if (trimmedText.isEmpty())
        return false;
    bool letter = false;
    for (const QChar c : trimmedText) {
        if ((c.category() == QChar::Other_Control && c != u'\n' && c != u'\t') || c == u'<' || c == u'{')
            return false;
        letter = letter || c.isLetter();
    }
    if (!letter)
        return false;
    static const QString accented = QStringLiteral("àâäçéèêëîïôöûùüÿœæ’");
    for (const QChar c : trimmedText)
        if (accented.contains(c.toLower()))
            return true;
    static const QRegularExpression elision(QStringLiteral("\\b(?:l|d|n|qu|c|s|j)'\\p{L}"), QRegularExpression::CaseInsensitiveOption);
    if (elision.match(trimmedText).hasMatch())
        return true;
    static const QSet<QString> words{
        QStringLiteral("le"),     QStringLiteral("la"),    QStringLiteral("les"),     QStringLiteral("un"),         QStringLiteral("une"),
        QStringLiteral("des"),    QStringLiteral("du"),    QStringLiteral("de"),      QStringLiteral("est"),        QStringLiteral("sont"),
        QStringLiteral("pas"),    QStringLiteral("ne"),    QStringLiteral("et"),      QStringLiteral("ou"),         QStringLiteral("pour"),
        QStringLiteral("avec"),   QStringLiteral("sur"),   QStringLiteral("dans"),    QStringLiteral("au"),         QStringLiteral("aux"),
        QStringLiteral("en"),     QStringLiteral("ce"),    QStringLiteral("cette"),   QStringLiteral("votre"),      QStringLiteral("vos"),
        QStringLiteral("nous"),   QStringLiteral("vous"),  QStringLiteral("il"),      QStringLiteral("elle"),       QStringLiteral("erreur"),
        QStringLiteral("requis"), QStringLiteral("invalide"), QStringLiteral("introuvable"), QStringLiteral("obligatoire"),
        QStringLiteral("veuillez"), QStringLiteral("merci"), QStringLiteral("panne"), QStringLiteral("indisponible")};
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    for (QRegularExpressionMatchIterator it = word.globalMatch(trimmedText); it.hasNext();)
        if (words.contains(it.next().captured().toLower()))
            return true;
    return false;
}

QString plainErrorMessage(int status, const QByteArray& body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    // JSON without a message is data ({"message": null}, a list...), not a sentence.
    bool json = false;
    if (const auto decoded = json::tryParse(text.toUtf8())) {
        json = true;
        const QString message = json::text(*decoded, "message").trimmed();
        if (!message.isEmpty())
            return message;
    }
    // An error's plain text speaks when it is the backend's French; a
    // proxy's "Bad Gateway" gives way to the status's sentence.
    if (!text.isEmpty() && !json && !looksLikeHtml(text) && (status < 400 || looksLikeFrenchText(text)))
        return text.size() <= 240 ? text : text.left(240) + QChar(0x2026);
    switch (status) {
    case 401:
        return QStringLiteral("Session expirée : reconnectez-vous.");
    case 403:
        return QStringLiteral("Accès refusé.");
    case 404:
        return QStringLiteral("Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.");
    case 413:
        return QStringLiteral("Fichier ou contenu trop volumineux.");
    case 429:
        return QStringLiteral("Trop de requêtes : réessayez dans un instant.");
    default:
        if (status < 500)
            return QStringLiteral("Réponse inattendue du serveur (erreur %1).").arg(status);
        return QStringLiteral("Le serveur a rencontré une erreur (%1). Réessayez plus tard.").arg(status);
    }
}

// The composer's send body for five attachments of 10 MiB: the time to
// build it and the peak resident memory of the process. Run:
// bin/bench_composer_body
#include "communication/communication_composer_state.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

int main()
{
    ComposerDraft draft;
    draft.recipient.selected = json::parse(R"({"id":1,"name":"Café du Marché","email":"compta@cafe.test"})");
    draft.methodId = QStringLiteral("3");
    draft.subject = QStringLiteral("Documents");
    draft.body = QStringLiteral("Bonjour,\n\nVoici les **documents** demandés.");
    draft.idempotencyKey = newComposerKey();
    for (int i = 0; i < kMaxAttachments; ++i) {
        QByteArray bytes(kAttachmentMaxBytes, '\0');
        // 131 is odd, so each run of 256 bytes takes every value once, and i shifts the pattern so
        // that the attachments differ: for i = 1, byte 2 is (262 + 1) & 0xff = 7.
        for (qsizetype at = 0; at < bytes.size(); ++at)
            bytes[at] = char((at * 131 + i) & 0xff);
        draft.attachments.append({QStringLiteral("piece-%1.bin").arg(i), QStringLiteral("application/octet-stream"), bytes});
    }
    rusage before{};
    // ru_maxrss is a high-water mark that never falls, so this reading, taken once the draft
    // exists, is the floor: only what composerBody pushes beyond it shows in the second one.
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    const QByteArray body = composerBody(draft);
    const qint64 elapsed = timer.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux gives ru_maxrss in KiB, so dividing by 1024 prints MiB.
    std::printf("composer body: %lld characters in %lld ms; peak resident %ld MiB (attachments alone %lld MiB, before building %ld MiB)\n",
                static_cast<long long>(body.size()), static_cast<long long>(elapsed), after.ru_maxrss / 1024,
                static_cast<long long>(kMaxAttachments * kAttachmentMaxBytes / (1024 * 1024)), before.ru_maxrss / 1024);
    return 0;
}

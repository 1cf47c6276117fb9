// Saves rounds into a store until it is killed: each round adds one conversation with a fixed
// number of messages and renames the "counter" conversation to the round's number, in one save.
// It prints "saving N" before and "saved N" after each save.
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    ModelContainer container(StoreConfiguration{QString::fromLocal8Bit(argv[1])});
    ModelContext &context = container.mainContext();
    const int perRound = QByteArray(argv[2]).toInt();

    FetchDescriptor counterRow;
    counterRow.predicate = {{StoredConversation::SyncSource, FetchCondition::Equal, u"counter"_s}};
    auto found = context.fetch<StoredConversation>(counterRow);
    std::shared_ptr<StoredConversation> counter;
    if (found.isEmpty()) {
        counter = std::make_shared<StoredConversation>();
        counter->setSyncSource(u"counter"_s);
        counter->setTitle(u"0"_s);
        context.insert(counter);
        context.save();
    } else {
        counter = found.constFirst();
    }
    const QString text(1000, u'x');
    for (int round = counter->title().toInt() + 1;; ++round) {
        auto conversation = std::make_shared<StoredConversation>();
        conversation->setTitle(u"round %1"_s.arg(round));
        context.insert(conversation);
        for (int i = 0; i < perRound; ++i) {
            auto message = std::make_shared<StoredMessage>(ChatMessage(MessageRole::User, text), i);
            context.insert(message);
            message->setConversation(conversation);
        }
        counter->setTitle(QString::number(round));
        std::printf("saving %d\n", round);
        std::fflush(stdout);
        context.save();
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

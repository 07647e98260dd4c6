// Undo must restore a project exactly. Random edits of every kind are applied, each as one
// undo entry; the saved bytes after every step are kept. Undoing step by step must give back
// each earlier state byte for byte, and redoing must arrive at the final state again.
//
// GORVA_UNDO_STEPS and GORVA_UNDO_SEED run it longer or with another seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/mem_stream.h"
#include "bytes.h"
#include "project_fixture.h"

namespace gorva_test {
namespace {

using korvel::GraphLinkRef;
using korvel::GraphNodeRef;
using korvel::GraphRef;
using treedata::TreeNodeRef;

// Falls back only when the variable is unset; a set but non-numeric value gives 0 through atoi.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

// Draws every choice from one mt19937 seeded in the constructor, so the same seed replays the same
// edit sequence on the same starting project.
class RandomEditor {
public:
    RandomEditor(Document& doc, unsigned seed) : doc_(doc), rng_(seed) {}

    // Applies one random edit inside one undo entry; answers what it did.
    std::string Step() {
        // Opens one undo entry for this step, and every attempt below records into it. An empty
        // answer always comes before any change is made, so the loop simply draws again.
        korvel::IUndoList* undo = doc_.BeginUndo();
        for (;;) {
            std::string done = Try(undo);
            if (!done.empty()) return done;
        }
    }

private:
    // Uniform over 0 to n-1; callers must pass n of at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Walks the tree in preorder, so the root is all[0]. Every item that is not a parser is
    // counted as a folder, the root included.
    void Collect(TreeNodeRef n, std::vector<TreeNodeRef>& folders,
                 std::vector<ParserDocRef>& parsers, std::vector<TreeNodeRef>& all) {
        all.push_back(n);
        if (ParserDocRef p = n)
            parsers.push_back(p);
        else
            folders.push_back(n);
        for (int i = 0; i < n->GetChildCount(); ++i) Collect(n->GetChild(i), folders, parsers, all);
    }

    // Gathers every link once by walking each node's output list.
    std::vector<GraphLinkRef> Links(ParserDocRef& p) {
        std::vector<GraphLinkRef> out;
        GraphRef g = p;
        for (int i = 0; i < g->GetNodeCount(); ++i)
            for (int k = 0; k < g->GetNode(i)->GetOutputCount(); ++k)
                out.push_back(g->GetNode(i)->GetOutput(k));
        return out;
    }

    // The words include the empty string, non-ASCII text, a regex, text with a space, and the name
    // of the Number parser from FillRichProject.
    string Text() {
        static const char16_t* words[] = {u"", u"a", u"タグ", u"[0-9]+", u"x y", u"Number"};
        return words[Pick(6)];
    }

    // The tree is collected again on every attempt because earlier edits add, move and detach
    // items.
    std::string Try(korvel::IUndoList* undo) {
        std::vector<TreeNodeRef> folders, all;
        std::vector<ParserDocRef> parsers;
        Collect(doc_.GetRoot(), folders, parsers, all);
        const int op = Pick(14);
        // When there is no parser yet, one is always made first, so every later operation has a
        // parser p to work on.
        if (op == 0 || parsers.empty()) {
            NewParser(folders[Pick(int(folders.size()))], Text(), undo);
            return "new parser";
        }
        if (op == 1) {
            FolderItemRef f = FolderItemRef::create<FolderItem>();
            TreeNodeRef t = f;
            folders[Pick(int(folders.size()))]->InsertChild(t, Pick(3), undo);
            return "new folder";
        }
        ParserDocRef p = parsers[Pick(int(parsers.size()))];
        GraphRef g = p;
        const int n = g->GetNodeCount();
        switch (op) {
            case 2:
                // Command drawn from 0 to 12 at a random position up to 499.
                AddNode(p, Pick(13), Pick(500), Pick(500), undo);
                return "add node";
            case 3:
                if (n == 0) return "";
                // Any node can be removed, Start and End included.
                g->GetNode(Pick(n))->Remove(undo);
                return "remove node";
            case 4: {
                if (n == 0) return "";
                GraphNodeRef a = g->GetNode(Pick(n)), b = g->GetNode(Pick(n));
                // Slots are drawn up to the current count inclusive, so the new link may also be
                // appended; a node may link to itself.
                GraphLinkRef l = a->NewLink(Pick(a->GetOutputCount() + 1), b,
                                            Pick(b->GetInputCount() + 1), undo);
                LinkProperty lp;
                lp.condition = Pick(3);
                lp.regex = Text();
                lp.parserName = Text();
                lp.textAction = Pick(3);
                ParserLinkRef(l)->SetProperty(lp, undo);
                return "add link";
            }
            case 5: {
                auto links = Links(p);
                if (links.empty()) return "";
                links[Pick(int(links.size()))]->Disconnect(undo);
                return "disconnect";
            }
            case 6: {  // re-attach an end, or reorder within the same node
                auto links = Links(p);
                if (links.empty()) return "";
                GraphLinkRef l = links[Pick(int(links.size()))];
                // The new end is either the link's own input node, which only reorders its slot,
                // or any node of the same parser; n is above zero whenever links exist.
                GraphNodeRef to = Pick(2) ? l->GetInput() : g->GetNode(Pick(n));
                if (Pick(2))
                    l->SetInput(to, Pick(to->GetOutputCount() + 1), undo);
                else
                    l->SetOutput(to, Pick(to->GetInputCount() + 1), undo);
                return "re-attach";
            }
            case 7: {
                if (n == 0) return "";
                ParserNodeRef node = g->GetNode(Pick(n));
                NodeProperty np = node->GetProperty();
                np.x += 7;
                np.command = Pick(12);
                np.tagName = Text();
                np.descText = Text();
                node->SetProperty(np, undo);
                return "node property";
            }
            case 8: {
                auto links = Links(p);
                if (links.empty()) return "";
                ParserLinkRef l = links[Pick(int(links.size()))];
                LinkProperty lp = l->GetProperty();
                lp.width = Pick(9);
                lp.regex = Text();
                l->SetProperty(lp, undo);
                return "link property";
            }
            case 9: {
                // Index 1 and up, so the root is never moved; the position is drawn from -1 to 2.
                TreeNodeRef item = all[1 + Pick(int(all.size()) - 1)];
                folders[Pick(int(folders.size()))]->InsertChild(item, Pick(4) - 1, undo);
                return "tree move";
            }
            case 10: {
                if (Pick(2)) {
                    p->SetName(Text(), undo);
                } else if (folders.size() > 1) {
                    // Skips folders[0], the root, so only real groups are renamed.
                    FolderItemRef(folders[1 + Pick(int(folders.size()) - 1)])
                        ->SetName(Text(), undo);
                }
                return "rename";
            }
            case 11:
                // Makes p the start parser, recorded on the step's undo list.
                doc_.SetStartParser(p, undo);
                return "start parser";
            case 12: {  // paste a copy of a parser (through its record) into another
                ParserDocRef from = parsers[Pick(int(parsers.size()))];
                // Pastes double what they copy: keep the project small enough to save often.
                if (GraphRef(from)->GetNodeCount() + n > 60) return "";
                korvel::MemStreamWrite w;
                // Count 0 and no selection write the whole parser. Loading it into a separate
                // document gives a copy, so a parser pasted into itself reads from that copy.
                from->Save(&w, 0, nullptr);
                ParserDocRef temp = ParserDocRef::create<ParserDoc>();
                korvel::MemStreamRead r(w.data(), w.size());
                if (!temp->Load(&r)) return "";
                // Half the time the name and the Start and End records are taken as well; no sink
                // is needed.
                p->Paste(temp, Pick(2) == 0, nullptr, undo);
                return "paste";
            }
            case 13: {
                if (all.size() < 2 || Pick(4) != 0) return "";  // rarer: keep the tree growing
                // Detaches any item except the root, all[0].
                all[1 + Pick(int(all.size()) - 1)]->Detach(undo);
                return "detach";
            }
        }
        return "";
    }

    Document& doc_;
    std::mt19937 rng_;
};

// A failed write fails the test through EXPECT but still returns whatever bytes were written.
std::vector<unsigned char> Bytes(Document& doc) {
    korvel::MemStreamWrite w;
    EXPECT_TRUE(WriteProject(w, doc.GetSettings(), *FolderItemRef(doc.GetRoot())));
    return BytesOf(w);
}

TEST(RandomUndo, UndoAndRedoRestoreEveryStateByteForByte) {
    const int steps = EnvInt("GORVA_UNDO_STEPS", 3000);
    const unsigned seed = static_cast<unsigned>(EnvInt("GORVA_UNDO_SEED", 20261213));
    Document doc;
    FillRichProject(doc);
    RandomEditor editor(doc, seed);

    // states[0] is the filled project and states[i] the state after step i.
    std::vector<std::vector<unsigned char>> states{Bytes(doc)};
    std::vector<std::string> what;
    for (int i = 0; i < steps; ++i) {
        what.push_back(editor.Step());
        states.push_back(Bytes(doc));
    }
    // Undoing step i must give back states[i - 1] exactly.
    for (int i = steps; i > 0; --i) {
        ASSERT_TRUE(doc.Undo());
        ASSERT_EQ(Bytes(doc), states[i - 1]) << "undo of step " << i << ": " << what[i - 1];
    }
    // FillRichProject passes no undo list, so once the random steps are undone nothing is left to
    // undo.
    EXPECT_FALSE(doc.CanUndo());
    // Redoing step i must arrive at states[i] again, ending at the final state.
    for (int i = 1; i <= steps; ++i) {
        ASSERT_TRUE(doc.Redo());
        ASSERT_EQ(Bytes(doc), states[i]) << "redo of step " << i << ": " << what[i - 1];
    }
    EXPECT_FALSE(doc.CanRedo());
}

}  // namespace
}  // namespace gorva_test

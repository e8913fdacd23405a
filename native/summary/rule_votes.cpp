// The rule-based source of votes: what the model's instructions call a highlight, told by the
// wording of the focus sentence and of its context window.
//
// RETAIN: a decision, a substantive refusal or nonapproval, a promise, a problem, a work need, a
// missing owner or date, an explicitly unresolved issue. OMIT: everything else, and before
// anything else talk about the call itself (the screen, hearing each other, starting and ending,
// "no problem"), a quoted example, a hypothesis, an introduction alone, a routine review without
// a finding, a question that does not say what is open, a proposal that the next sentence
// rejects and a tentative claim that a later sentence disputes. A statement that is none of the
// kinds (an ordinary update, small talk) is no highlight: the summary keeps what a reader acts
// on, not the whole meeting.
//
// The words are data: one list of cues per kind, each with the wording of every language the
// rules know (English, Spanish, German, French), plus the highlight rules' own English and
// Spanish patterns for the kinds they name. The language of the note does not choose among
// them, as it does not for the highlight rules.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "summary/highlight_rules.hpp"
#include "summary/passage_selection.hpp"
#include "summary/pattern_list.hpp"
#include "summary/transcript_sentences.hpp"
#include "unicode/case.hpp"

namespace corvane::summary {
namespace {

// What a sentence says, as the votes see it.
enum class Cue : std::uint8_t {
  // the kinds of highlight
  decision,
  refusal,
  promise,
  problem,
  need,
  missing_assignment,
  unresolved,
  // what is no highlight whatever else the sentence holds
  call_talk,
  quoted,
  hypothetical,
  introduction,
  routine_review,
  // what the sentences around a proposal or a claim make of it
  proposal,
  hedge,
  rejection,
  dispute,
};
constexpr std::size_t kCueCount = 16;

struct CueWords {
  Cue cue;
  std::string_view language;
  std::string_view pattern;
};

// The wording of each kind, per language. Each entry is an ICU pattern of its own, in lower
// case, searched anywhere in the lower-cased label-stripped sentence (which spares ICU the case
// folding of every comparison); introductions are searched in the sentence as it is, since a
// name is capitalised.
constexpr CueWords kCueWords[] =
    {
        {Cue::decision, "en",
         R"(\b(?:agreed|decided|approved|signed off|settled on|(?:we|we'll|we will) go with|going with|the decision is|final decision|confirmed|chose|have chosen)\b)"},
        {Cue::decision, "es",
         R"(\b(?:acordamos|acordado|decidimos|decidido|aprobamos|aprobado|quedamos en|se decidió|elegimos)\b)"},
        {Cue::decision, "de",
         R"(\b(?:beschlossen|entschieden|vereinbart|geeinigt|genehmigt|freigegeben|festgelegt|abgemacht)\b)"},
        {Cue::decision, "fr",
         R"(\b(?:décid(?:é|ée|és|ées|ons)|convenu|validé|approuvé|acté|on part sur|avons choisi|a choisi|retenu)\b)"},

        {Cue::refusal, "en",
         R"(\b(?:rejected|declined|refused|turned down|not approved|denied|vetoed|won't approve|will not approve)\b)"},
        {Cue::refusal, "es", R"(\b(?:rechaz\p{L}*|no (?:se )?aprob\p{L}*|denegad[oa])\b)"},
        {Cue::refusal, "de", R"(\b(?:abgelehnt|nicht genehmigt|nicht freigegeben)\b)"},
        {Cue::refusal, "fr",
         R"(\b(?:refus(?:é|ée|és|ées|ons)|rejet(?:é|ée|és|ées)|pas (?:été )?(?:approuvé|validé|accepté)e?s?)\b)"},

        {Cue::promise, "en",
         R"(^(?:i'm going to|i am going to|i can take|leave it with me)\b|\b(?:will|'ll|is going to|are going to) (?:ask|send|call|email|write|draft|prepare|review|fix|check|update|handle|follow up|contact|book|order|deliver|ship|finish|test|deploy|file|schedule|look into|investigate|take care of|own|lead|organi[sz]e|set up|publish|post|share)\b)"},
        {Cue::promise, "es", R"(^(?:me encargo|lo hago yo|yo me encargo)\b)"},
        {Cue::promise, "de",
         R"(^(?:ich werde|ich kümmere mich|ich übernehme|das mache ich|ich erledige|ich schicke|ich kläre|ich melde mich)\b)"},
        {Cue::promise, "fr",
         R"(^(?:je vais|je m['’]en occupe|je m['’]occupe|j['’]\p{L}+rai|je \p{L}+rai)\b)"},

        {Cue::problem, "en",
         R"(\b(?:problems?|bugs?|broken|breaks|breaking|fail(?:s|ed|ing|ures?)?|errors?|faults?|outages?|crash(?:es|ed|ing)?|blocked|blockers?|delayed|delays?|behind schedule|slipp(?:ed|ing)|regressions?|leak(?:s|ing)?|(?:is|are|was|were|went|still) down|(?:doesn't|don't|didn't|does not|do not|did not) work|not working|stopped working|expired|too slow|complain(?:s|ed|ts?)?|an issue|issues with|risks?)\b)"},
        {Cue::problem, "es",
         R"(\b(?:problemas?|fallos?|falla|fallan|errores|error|roto|rota|bloquead[oa]s?|retrasos?|retrasad[oa]s?|caíd[oa]s?|no funciona\p{L}*|se cayó|se rompió)\b)"},
        {Cue::problem, "de",
         R"(\b(?:probleme?|fehler|kaputt|ausgefallen|fällt aus|ausfall|blockiert|verzögert|verzögerung|verspätung|abgestürzt|stürzt ab|absturz|fehlgeschlagen|schlägt fehl|risiko)\b|\b(?:funktioniert|geht|läuft)\b(?:\s+\p{L}+){0,3}\s+nicht\b)"},
        {Cue::problem, "fr",
         R"(\b(?:problèmes?|erreurs?|pannes?|bugs?|bloqu(?:é|ée|és|ées|ant)|en retard|retard|plante|plantage|cass(?:é|ée|és|ées)|échec|échoue|risque)\b|\bne (?:fonctionne|marche)\p{L}* (?:pas|plus)\b)"},

        {Cue::need, "en", R"(\b(?:have to|has to|need a|needs a|required|requires)\b)"},
        {Cue::need, "es", R"(\b(?:necesitamos|tenemos que|hace falta)\b)"},
        {Cue::need, "de",
         R"(\b(?:müssen|muss|müsste|sollte|sollten|brauchen|benötigen|nötig|notwendig)\b)"},
        {Cue::need, "fr",
         R"(\b(?:il faut|faut|doit|doivent|devons|devrait|devrions|besoin|nécessaire)\b)"},

        {Cue::missing_assignment, "en",
         R"(\b(?:nobody|no one) (?:owns|is assigned|has been assigned|took|has taken|volunteered)\b|\bunassigned\b|\bwithout an? owner\b)"},
        {Cue::missing_assignment, "es", R"(\b(?:nadie se encarga|sin asignar)\b)"},
        {Cue::missing_assignment, "de",
         R"(\bniemand\b.*\bzuständig\b|\b(?:kein(?:en)? verantwortlichen?|nicht zugewiesen|keine frist|kein termin)\b)"},
        {Cue::missing_assignment, "fr",
         R"(^personne n['’](?:est|a)\b|\b(?:pas de|aucun) responsable\b|\b(?:pas de|aucune) (?:date|échéance)\b)"},

        {Cue::unresolved, "en",
         R"(\b(?:still open|open question|tbd|to be decided|not (?:yet )?(?:been )?(?:confirmed|clear|known|decided)|unclear|(?:don't|do not) know yet)\b)"},
        {Cue::unresolved, "es",
         R"(\b(?:pendiente|sin decidir|no está claro|todavía no sabemos|sin confirmar)\b)"},
        {Cue::unresolved, "de",
         R"(\b(?:noch offen|ungeklärt|unklar|noch nicht (?:entschieden|geklärt|bestätigt|festgelegt)|keine einigung)\b)"},
        {Cue::unresolved, "fr",
         R"(\b(?:pas encore (?:décidé|tranché|confirmé|fixé|choisi|résolu)e?s?|en suspens|reste (?:ouvert|à décider)|non résolue?s?|pas clair)\b)"},

        {Cue::call_talk, "en",
         R"(\b(?:share (?:my|the|your) screen|(?:can|could|do) (?:you|everyone|everybody|we|i) (?:all )?(?:see|hear)|i can (?:see|hear) (?:you|it|that)|get (?:started|going)|kick (?:it |things )?off|wrap (?:it |this |things )?up|drop off|hop off|jump off|right back|on mute|muted|next slide|no (?:worries|problem)|no (?:new )?(?:problems|issues|blockers|updates|news)|nothing (?:new )?to report|we'll see|that's (?:all|everything|it) (?:from me|for (?:me|today|now)))\b)"},
        {Cue::call_talk, "es",
         R"(\b(?:compart\p{L}* (?:mi |la )?pantalla|me (?:oyen|escuchan|oís|ves|ven)|empe(?:zamos|cemos)|(?:no hay|sin|ningún) problemas?|sin novedades|nada nuevo|nos vemos|hasta (?:luego|pronto|mañana|la próxima))\b)"},
        {Cue::call_talk, "de",
         R"(\b(?:teile|teilen) (?:\p{L}+ )?(?:meinen |den )?bildschirm\b|\b(?:bildschirm (?:teilen|freigeben)|hört ihr mich|hören sie mich|fangen wir an|lasst? uns anfangen|keine? probleme?|nichts neues|keine neuigkeiten|bis (?:nächste woche|morgen|später|bald|dann))\b)"},
        {Cue::call_talk, "fr",
         R"(\b(?:partag\p{L}* (?:mon |l['’])?écran|vous m['’]entendez|tu m['’]entends|on commence|commençons|pas de (?:souci|problème)s?|aucun (?:souci|problème)|rien de (?:nouveau|spécial)|à (?:la semaine prochaine|bientôt|plus tard|demain))\b)"},

        {Cue::quoted, "de",
         R"(\b(?:beispiel|beispieltext|übungstext|testtext|muster)\b.*\b(?:sagt|text|anweisung(?:en)?|lautet)\b)"},
        {Cue::quoted, "fr",
         R"(\b(?:exemple|texte d['’]exemple|texte de test|texte d['’]entraînement)\b.*\b(?:dit|texte|instructions?)\b)"},

        {Cue::hypothetical, "de",
         R"(^(?:wenn|falls|angenommen|stell dir vor|stellt euch vor|hypothetisch)\b)"},
        {Cue::hypothetical, "fr",
         R"(^(?:s['’]il|supposons|imaginons|admettons|hypothétiquement)\b)"},

        {Cue::introduction, "de",
         R"(^(?:Ich bin|Ich heiße|Mein Name ist) [\p{Lu}][\p{L}\p{M}'-]*(?: [\p{Lu}][\p{L}\p{M}'-]*){0,2}[.!]?$)"},
        {Cue::introduction, "fr",
         R"(^(?:Je suis|Je m['’]appelle|Moi c['’]est) [\p{Lu}][\p{L}\p{M}'-]*(?: [\p{Lu}][\p{L}\p{M}'-]*){0,2}[.!]?$)"},

        {Cue::routine_review, "de",
         R"(\b(?:überprüft|durchgesehen|angeschaut|durchgegangen)\b.*\b(?:wie üblich|routinemäßig|übliche[nmrs]?)\b)"},
        {Cue::routine_review, "fr",
         R"(\b(?:revu|vérifié|passé en revue|parcouru)\b.*\b(?:habituel(?:le)?s?|de routine|comme d['’]habitude)\b)"},

        {Cue::proposal, "es", R"(\b(?:podríamos|qué tal si)\b)"},
        {Cue::proposal, "de", R"(\b(?:lasst? uns|ich schlage vor|wir könnten|wie wäre es)\b)"},
        {Cue::proposal, "fr",
         R"(\b(?:je propose|je suggère|on pourrait|nous pourrions|et si on|proposons)\b)"},

        {Cue::hedge, "en",
         R"(\b(?:might|may|maybe|perhaps|possibly|probably|could be|i think|i guess|i believe)\b)"},
        {Cue::hedge, "es", R"(\b(?:quizás?|tal vez|puede que|creo que|probablemente)\b)"},
        {Cue::hedge, "de",
         R"(\b(?:vielleicht|eventuell|wahrscheinlich|könnte|möglicherweise|ich glaube|ich denke)\b)"},
        {Cue::hedge, "fr",
         R"(\b(?:peut-être|pourrait|probablement|je pense|je crois|il se peut)\b)"},

        {Cue::rejection, "es", R"(^(?:eso se rechaz|lo rechazamos))"},
        {Cue::rejection, "de",
         R"(^(?:nein|aber|allerdings|jedoch|das wurde abgelehnt|wir haben das abgelehnt)\b)"},
        {Cue::rejection, "fr",
         R"(^(?:non|mais|cependant|pourtant|par contre|c['’]est refusé|nous avons refusé)\b)"},

        {Cue::dispute, "en",
         R"(\b(?:disagrees?|not true|not right|that's wrong|not correct|not sure about)\b)"},
        {Cue::dispute, "es", R"(\b(?:no estoy de acuerdo|no es cierto|no es verdad)\b)"},
        {Cue::dispute, "de",
         R"(\b(?:stimmt (?:so )?nicht|sehe ich anders|anderer meinung|nicht einverstanden|widerspreche)\b)"},
        {Cue::dispute, "fr", R"(\b(?:pas d['’]accord|c['’]est faux|pas vrai|pas sûr)\b)"},
};

// The highlight rules' English and Spanish patterns that name a kind as well.
struct RulePattern {
  Cue cue;
  Pattern pattern;
};
constexpr RulePattern kRulePatterns[] = {
    {Cue::decision, Pattern::finding},
    {Cue::promise, Pattern::promise},
    {Cue::need, Pattern::need},
    {Cue::missing_assignment, Pattern::missing_assignment},
    {Cue::missing_assignment, Pattern::no_deadline},
    {Cue::unresolved, Pattern::unresolved},
    {Cue::quoted, Pattern::quoted_example},
    {Cue::hypothetical, Pattern::hypothetical},
    {Cue::introduction, Pattern::introduction_exact},
    {Cue::routine_review, Pattern::routine_review},
    {Cue::proposal, Pattern::proposal},
    {Cue::rejection, Pattern::rejection},
};

constexpr std::array<Cue, 7> kHighlights = {
    Cue::decision,           Cue::refusal,    Cue::promise, Cue::problem, Cue::need,
    Cue::missing_assignment, Cue::unresolved,
};
// Those that make a question worth keeping: it says what is open.
constexpr std::array<Cue, 2> kOpenQuestions = {Cue::missing_assignment, Cue::unresolved};
// Those that make a routine review worth keeping: it found something.
constexpr std::array<Cue, 2> kFindings = {Cue::decision, Cue::problem};

constexpr std::size_t index_of(Cue cue) { return static_cast<std::size_t>(cue); }

// One pattern per kind: the alternatives of every language and of the highlight rules.
const PatternList& cue_patterns() {
  static const std::array<std::string, kCueCount> sources = [] {
    std::array<std::string, kCueCount> joined;
    auto add = [&](Cue cue, const std::string& pattern) {
      std::string& source = joined[index_of(cue)];
      if (!source.empty()) source += '|';
      source += "(?:";
      source += pattern;
      source += ')';
    };
    for (const CueWords& words : kCueWords) add(words.cue, std::string(words.pattern));
    // The highlight rules' patterns are written for case-insensitive matching.
    for (const RulePattern& rule : kRulePatterns) {
      const std::string_view source = pattern_source(rule.pattern);
      add(rule.cue,
          rule.cue == Cue::introduction ? std::string(source) : "(?i:" + std::string(source) + ")");
    }
    return joined;
  }();
  static const PatternList patterns = [] {
    std::array<PatternSource, kCueCount> list;
    for (std::size_t i = 0; i < kCueCount; ++i) {
      list[i] = {sources[i], true};
    }
    return PatternList(list);
  }();
  return patterns;
}

// One text as the cues see it: converted once (as it is and lower-cased), each cue searched at
// most once, with matchers that each thread keeps for the life of the process.
class CueText {
 public:
  explicit CueText(std::string_view text)
      : text_(text), subject_(to_utf16(text)), lowered_(to_utf16(unicode::to_lower(text))) {
    answers_.fill(-1);
  }

  std::string_view text() const { return text_; }

  bool says(Cue cue) {
    std::int8_t& answer = answers_[index_of(cue)];
    if (answer < 0) {
      thread_local std::array<std::unique_ptr<icu::RegexMatcher>, kCueCount> matchers;
      std::unique_ptr<icu::RegexMatcher>& matcher = matchers[index_of(cue)];
      if (!matcher) matcher = cue_patterns().matcher(index_of(cue));
      const icu::UnicodeString& subject = cue == Cue::introduction ? subject_ : lowered_;
      answer = matcher != nullptr && find_in(*matcher, subject) ? 1 : 0;
    }
    return answer == 1;
  }

  template <std::size_t N>
  bool says_any(const std::array<Cue, N>& cues) {
    return std::any_of(cues.begin(), cues.end(), [&](Cue cue) { return says(cue); });
  }

 private:
  std::string_view text_;
  icu::UnicodeString subject_;
  icu::UnicodeString lowered_;
  std::array<std::int8_t, kCueCount> answers_{};
};

// The label-stripped content sentences of the context window before and after the focus, in
// transcript order; both empty when the focus is not found in it.
class Surroundings {
 public:
  Surroundings(std::string_view focus, std::string_view context) {
    const std::size_t at = focus.empty() ? std::string_view::npos : context.find(focus);
    if (at == std::string_view::npos) return;
    before_list_ = split_sentences(context.substr(0, at));
    after_list_ = split_sentences(context.substr(at + focus.size()));
    collect(before_list_, before_);
    collect(after_list_, after_);
  }
  std::vector<CueText>& before() { return before_; }
  std::vector<CueText>& after() { return after_; }

 private:
  static void collect(const SentenceList& list, std::vector<CueText>& into) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list.is_content(i)) into.emplace_back(list.stripped(i));
    }
  }
  SentenceList before_list_;
  SentenceList after_list_;
  std::vector<CueText> before_;
  std::vector<CueText> after_;
};

bool is_question(std::string_view text) { return text.ends_with("?"); }

PassageDisposition vote_on(std::string_view focus, std::string_view context) {
  constexpr PassageDisposition retain = PassageDisposition::RETAIN;
  constexpr PassageDisposition omit = PassageDisposition::OMIT;
  CueText text(strip_speaker_label(focus));
  // Most sentences of a meeting are none of the kinds: they are done with at once. (Without a
  // kind, only an answer that rejects can still be a highlight.)
  const bool highlight = text.says_any(kHighlights);
  if (!highlight && !text.says(Cue::rejection)) return omit;
  if (text.says(Cue::call_talk) || text.says(Cue::quoted) || text.says(Cue::hypothetical) ||
      text.says(Cue::introduction)) {
    return omit;
  }
  if (text.says(Cue::routine_review) && !text.says_any(kFindings)) return omit;
  if (is_question(text.text())) return text.says_any(kOpenQuestions) ? retain : omit;

  // The sentences around matter only to a proposal, a tentative claim or a rejection.
  if (text.says(Cue::proposal) || text.says(Cue::hedge) || text.says(Cue::rejection)) {
    Surroundings around(focus, context);
    std::vector<CueText>& after = around.after();
    std::vector<CueText>& before = around.before();
    const bool next_rejects = !after.empty() && after.front().says(Cue::rejection);
    if (text.says(Cue::proposal) && next_rejects) return omit;
    if (text.says(Cue::hedge) &&
        (next_rejects || std::any_of(after.begin(), after.end(),
                                     [](CueText& later) { return later.says(Cue::dispute); }))) {
      return omit;
    }
    // An answer that turns down what was just proposed or asked is an outcome of its own.
    if (text.says(Cue::rejection) && !before.empty() &&
        (before.back().says(Cue::proposal) || is_question(before.back().text()))) {
      return retain;
    }
  }
  return highlight ? retain : omit;
}

}  // namespace

expected<PassageDisposition, SummaryError> RulePassageVotes::select_passage(
    std::string_view focus, std::string_view context) {
  return vote_on(focus, context);
}

}  // namespace corvane::summary

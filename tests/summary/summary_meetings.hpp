// Whole meetings as the note-taker writes their transcripts, with the passages a reader takes
// from each when no model is there: the decisions, substantive refusals, promises with their
// dates, problems, needs, missing owners and open issues, never the greetings, thanks, talk about
// the call, small talk, questions, quoted examples, hypotheticals, rejected proposals, disputed
// claims or routine reviews. Shared by the summary engine's tests and its benchmark.
#pragma once

#include <vector>

namespace corvane::summary::testing {

// One row pairs a transcript with the bullets expected from the rule votes. The rows are braced
// lists that fill the fields by position, so the order of the members is part of the format;
// `whole` comes last and has a default so that a row may leave it out. The engine's test builds
// the complete expected text from a row: the heading for the language, then "- " and a passage for
// each bullet, or the fixed "No highlights selected" message when `passages` is empty. The
// comparison is exact, so a missing, extra or reordered passage fails the row.
struct Meeting {
  // Appears in the trace of a failed check and has no part in the expected text. The engine's test
  // walks the table in one loop, so this string is what tells which meeting failed; keep it
  // different from the others. Where a row is about one rule, the wording names it, as in "an open
  // issue settled later and one left open", which helps to see which behaviour a change has
  // touched.
  const char* kind;
  // Lines of a speaker label, text and a line feed. A sentence ends at a terminator or at the line
  // feed, so the six unpunctuated lines of the lower-case row count as six sentences. The order of
  // lines matters too, since they are read in the light of each other: "The venue for the offsite
  // is not decided yet." is left out because the venue is agreed on two lines later, and "Before
  // Friday at noon." is kept as the date of the promise two lines above it.
  const char* transcript;
  // Goes to the engine unchanged, and the test also picks the heading from it: a lower-case "es"
  // at the start expects the Spanish one, so the German and French rows expect "## Meeting
  // highlights" over their own passages. For a row without passages the test expects the English
  // message whatever the language. A Spanish row therefore needs at least one passage, because the
  // engine has a Spanish message for an empty selection. An upper-case "ES" would not match
  // either, as the test compares case and the engine does not.
  const char* language;
  // In order; none: nothing worth a highlight.
  std::vector<const char*> passages;
  // An ordinary meeting of some length: its highlights hold at most a third of its sentences.
  bool whole = true;
};

// To add a row, copy the passages from the transcript letter by letter, label and full stop
// included, in the order of the meeting. Neighbouring sentences of one line form one passage: "We
// need to add alerts for the backup job. No owner was assigned yet." is one bullet. On separate
// lines they are two, as with the flaky login test in the weekly sync. A passage can also start
// inside a line and then has no label, as "we decided to keep the old racks" does in the
// lower-case row, where the talk around it is dropped.
inline const std::vector<Meeting>& meetings() {
  // Leave `whole` at its default only where three times the kept sentences do not exceed the
  // content sentences of the transcript. Some rows have no room: the German team meeting keeps 3
  // of 9 (9 <= 9) and the French one 4 of 12 (12 <= 12), so cutting one line of small talk from
  // either fails the test. The status meeting keeps 4 of 13, and a fifth would make 15 > 13. The
  // retrospective keeps 3 of 4 sentences in two passages (9 > 4), hence its `false`: sentences are
  // counted, not passages.
  static const std::vector<Meeting> table = {
      {"a weekly sync of ordinary talk",
       "Microphone: Okay so let's get started with the weekly sync.\n"
       "System audio: Hi everyone, can you hear me okay?\n"
       "Microphone: Yes, loud and clear. Thanks for joining.\n"
       "System audio: Great. So last week we mostly worked on the onboarding screens.\n"
       "Microphone: The design review went fine and the team liked the new colours.\n"
       "System audio: The export to spreadsheets is failing for files over ten megabytes.\n"
       "Microphone: That sounds like the memory limit we saw in March.\n"
       "System audio: We decided to move the release to the twentieth of June.\n"
       "Microphone: Marketing was happy with the new date.\n"
       "System audio: I will update the release notes tomorrow.\n"
       "Microphone: Cool, thanks.\n"
       "System audio: Someone needs to look at the flaky login test.\n"
       "Microphone: No owner was chosen yet.\n"
       "System audio: Let me share my screen for a second.\n"
       "Microphone: Can you see it now?\n"
       "System audio: Yes, I can see it.\n"
       "Microphone: The dashboard numbers look about the same as last week.\n"
       "System audio: I think that's everything for today.\n"
       "Microphone: Thanks everyone, have a good weekend.\n"
       "System audio: Bye, see you next week.\n",
       "en-US",
       {"System audio: The export to spreadsheets is failing for files over ten megabytes.",
        "System audio: We decided to move the release to the twentieth of June.",
        "System audio: I will update the release notes tomorrow.",
        "System audio: Someone needs to look at the flaky login test.",
        "Microphone: No owner was chosen yet."}},
      {"a status meeting",
       "Microphone: Good morning, let's go around the table.\n"
       "System audio: The billing migration finished on Tuesday.\n"
       "Microphone: All customers now receive the new invoices.\n"
       "System audio: Support tickets fell by a third this week.\n"
       "Microphone: The mobile release is blocked because the signing certificate expired.\n"
       "System audio: We need to renew the certificate before Friday.\n"
       "Microphone: I'll file the renewal request today.\n"
       "System audio: The new office printer works fine now.\n"
       "Microphone: Sales closed two new contracts in Germany.\n"
       "System audio: The vendor has not confirmed the delivery date.\n"
       "Microphone: Everything else is on track.\n"
       "System audio: Okay, that's all from me.\n"
       "Microphone: Thanks, talk to you next week.\n",
       "en-US",
       {"Microphone: The mobile release is blocked because the signing certificate expired.",
        "System audio: We need to renew the certificate before Friday.",
        "Microphone: I'll file the renewal request today.",
        "System audio: The vendor has not confirmed the delivery date."}},
      {"a planning call with a rejected proposal",
       "Microphone: Hello everyone.\n"
       "System audio: Hi, good to see you all.\n"
       "Microphone: Let's move the launch to April.\n"
       "System audio: No, the launch stays in March because the press date is fixed.\n"
       "Microphone: Fair enough.\n"
       "System audio: If we had two more designers, we could redo the whole site.\n"
       "Microphone: That would be nice.\n"
       "System audio: We agreed to hire one contractor for the landing page.\n"
       "Microphone: The contractor must start by the first of February.\n"
       "System audio: Sounds good to me.\n"
       "Microphone: I'll post the job ad this afternoon.\n"
       "System audio: The budget for the launch party is still undecided.\n"
       "Microphone: The team photo looked great on the website.\n"
       "System audio: The coffee machine on the third floor works again.\n"
       "Microphone: Okay, let's wrap up.\n"
       "System audio: Thanks everyone.\n",
       "en-US",
       {"System audio: No, the launch stays in March because the press date is fixed.",
        "System audio: We agreed to hire one contractor for the landing page.",
        "Microphone: The contractor must start by the first of February.",
        "Microphone: I'll post the job ad this afternoon.",
        "System audio: The budget for the launch party is still undecided."}},
      {"small talk in English",
       "Microphone: Hi everyone.\n"
       "System audio: Hello! Can you hear me?\n"
       "Microphone: Yes, loud and clear.\n"
       "System audio: How was your weekend?\n"
       "Microphone: We went hiking in the mountains with the kids.\n"
       "System audio: That sounds lovely, the weather was perfect.\n"
       "Microphone: Let me share my screen.\n"
       "System audio: Thanks, see you next week.\n",
       "en-US",
       {}},
      {"small talk in German",
       "Microphone: Hallo zusammen.\n"
       "System audio: Guten Morgen! H\u00f6rt ihr mich?\n"
       "Microphone: Ja, laut und deutlich.\n"
       "System audio: Wie war euer Wochenende?\n"
       "Microphone: Sehr sch\u00f6n, wir waren mit den Kindern in den Bergen wandern.\n"
       "System audio: Das klingt toll, das Wetter war ja perfekt.\n"
       "Microphone: Ich teile kurz meinen Bildschirm.\n"
       "System audio: Danke, bis n\u00e4chste Woche.\n",
       "de-DE",
       {}},
      {"small talk in French",
       "Microphone: Bonjour \u00e0 tous.\n"
       "System audio: Salut ! Vous m'entendez bien ?\n"
       "Microphone: Oui, tr\u00e8s bien.\n"
       "System audio: Vous avez pass\u00e9 un bon week-end ?\n"
       "Microphone: Oui, nous sommes all\u00e9s \u00e0 la mer avec les enfants.\n"
       "System audio: Il a fait tr\u00e8s beau \u00e0 Lyon aussi.\n"
       "Microphone: Je partage mon \u00e9cran.\n"
       "System audio: Merci, \u00e0 la semaine prochaine.\n",
       "fr-FR",
       {}},
      {"a team meeting in German",
       "Microphone: Guten Morgen zusammen.\n"
       "System audio: Wir haben beschlossen, die Version am Freitag zu ver\u00f6ffentlichen.\n"
       "Microphone: Der Export funktioniert seit gestern nicht.\n"
       "System audio: Ich k\u00fcmmere mich heute darum.\n"
       "Microphone: Das Wetter war am Wochenende herrlich.\n"
       "System audio: Die Kantine hat jetzt neue St\u00fchle.\n"
       "Microphone: Wir waren gestern alle beim Sommerfest.\n"
       "System audio: Die Pr\u00e4sentation lief ganz gut.\n"
       "Microphone: Danke, bis morgen.\n",
       "de-DE",
       {"System audio: Wir haben beschlossen, die Version am Freitag zu ver\u00f6ffentlichen.",
        "Microphone: Der Export funktioniert seit gestern nicht.",
        "System audio: Ich k\u00fcmmere mich heute darum."}},
      {"a team meeting in French",
       "Microphone: Bonjour \u00e0 tous.\n"
       "System audio: Nous avons d\u00e9cid\u00e9 de garder l'ancien serveur jusqu'en mars.\n"
       "Microphone: La synchronisation des contacts ne fonctionne plus depuis lundi.\n"
       "System audio: Il faut pr\u00e9venir le support avant jeudi.\n"
       "Microphone: J'enverrai le compte rendu demain matin.\n"
       "System audio: La r\u00e9union d'\u00e9quipe s'est bien pass\u00e9e.\n"
       "Microphone: Les nouveaux bureaux sont tr\u00e8s lumineux.\n"
       "System audio: Le caf\u00e9 du troisi\u00e8me \u00e9tage est meilleur.\n"
       "Microphone: Nous avons f\u00eat\u00e9 l'anniversaire de Claire vendredi.\n"
       "System audio: Les photos de la f\u00eate sont en ligne.\n"
       "Microphone: Le parking reste ferm\u00e9 pendant les travaux.\n"
       "System audio: Merci, bonne journ\u00e9e.\n",
       "fr-FR",
       {"System audio: Nous avons d\u00e9cid\u00e9 de garder l'ancien serveur jusqu'en mars.",
        "Microphone: La synchronisation des contacts ne fonctionne plus depuis lundi.",
        "System audio: Il faut pr\u00e9venir le support avant jeudi.",
        "Microphone: J'enverrai le compte rendu demain matin."}},
      {"15-second chunks in lower case without terminators",
       "Microphone: okay so um the vendor called yesterday and they said the servers arrive on "
       "thursday so we decided to keep the old racks until then and i will call them tomorrow to "
       "confirm uh anyway what else\n"
       "System audio: yeah the weather was really nice we went to the lake on sunday and the kids "
       "loved it so much\n"
       "Microphone: right and the export is still failing for big files so someone needs to look "
       "at that um okay i think that's it for me thanks everyone\n"
       "System audio: oh nice we stayed home and watched the football it was a good game\n"
       "Microphone: ha yeah i saw the second half on my phone\n"
       "System audio: anyway let me share my screen real quick\n",
       "en-US",
       {"we decided to keep the old racks until then and i will call them tomorrow to confirm",
        "Microphone: right and the export is still failing for big files so someone needs to look "
        "at that"}},
      {"a stand-up with greetings and small talk",
       "Microphone: Good morning everyone.\n"
       "System audio: Morning. Can everyone hear me?\n"
       "Microphone: Yesterday I fixed the login timeout. Today I am writing tests for the "
       "export.\n"
       "System audio: I am blocked because the staging server is down.\n"
       "Microphone: Okay, thanks.\n",
       "en-US",
       {"System audio: I am blocked because the staging server is down."}},
      {"a meeting in Spanish",
       "Microphone: Hola a todos.\n"
       "System audio: El proveedor entreg\u00f3 los servidores el jueves.\n"
       "Microphone: Enviar\u00e9 el presupuesto final ma\u00f1ana.\n"
       "System audio: Gracias, nos vemos la pr\u00f3xima semana.\n",
       "es-ES",
       {"Microphone: Enviar\u00e9 el presupuesto final ma\u00f1ana."}},
      {"a retrospective with a problem and a need nobody owns",
       "Microphone: Honestly it was a long week.\n"
       "System audio: The nightly backup failed three times in May.\n"
       "Microphone: We need to add alerts for the backup job. No owner was assigned yet.\n",
       "en-US",
       {"System audio: The nightly backup failed three times in May.",
        "Microphone: We need to add alerts for the backup job. No owner was assigned yet."},
       false},
      {"a security drill with a quoted example",
       "Microphone: For the phishing drill, the sample email says, transfer the payroll to this "
       "account.\n"
       "System audio: This is only an exercise.\n"
       "Microphone: The drill goes out to all staff on Thursday.\n"
       "System audio: We found that sixty people clicked the link in the last drill.\n",
       "en-US",
       {"System audio: We found that sixty people clicked the link in the last drill."}},
      {"a routine review with one finding",
       "Microphone: We went over the usual vendor reports.\n"
       "System audio: There were no new updates from the vendors.\n"
       "Microphone: We checked the routine invoices and found a duplicate payment of 900 "
       "euros.\n"
       "System audio: Finance will ask the vendor for a refund.\n",
       "en-US",
       {"Microphone: We checked the routine invoices and found a duplicate payment of 900 euros.",
        "System audio: Finance will ask the vendor for a refund."},
       false},
      {"an open issue settled later and one left open",
       "Microphone: The venue for the offsite is not decided yet.\n"
       "System audio: The catering budget remains unresolved.\n"
       "Microphone: We agreed to book the venue by the lake.\n",
       "en-US",
       {"System audio: The catering budget remains unresolved.",
        "Microphone: We agreed to book the venue by the lake."},
       false},
      {"a one-on-one with promises and their dates",
       "Microphone: I will send the contract draft to legal.\n"
       "System audio: By when?\n"
       "Microphone: Before Friday at noon.\n"
       "System audio: I'll review the pricing page, but there is no deadline yet.\n",
       "en-US",
       {"Microphone: I will send the contract draft to legal.",
        "Microphone: Before Friday at noon.",
        "System audio: I'll review the pricing page, but there is no deadline yet."},
       false},
      {"a disputed claim and the open issue it leaves",
       "Microphone: The start date might be Wednesday.\n"
       "System audio: Others disagree; the date remains unconfirmed.\n"
       "Microphone: Let's cancel the demo.\n"
       "System audio: No, we will keep the demo.\n",
       "en-US",
       {"System audio: Others disagree; the date remains unconfirmed.",
        "System audio: No, we will keep the demo."},
       false},
  };
  // The table is built on the first call and destroyed at program exit, so callers may hold the
  // reference and the pointers in it in between. As the function is inline, the files that include
  // this header share one table, and C++ runs its initialiser once even when threads race for it.
  // Being const, it reads the same for each test that uses it. Building it allocates the vectors,
  // a cost that falls on the first caller; a timed caller can keep it out of the measurement by
  // calling once beforehand.
  return table;
}

}  // namespace corvane::summary::testing

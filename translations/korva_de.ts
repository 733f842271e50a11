<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Korva</name>
    <message>
        <source>Precision cutting saw</source>
        <translation>Präzisionstrennsäge</translation>
    </message>
    <message>
        <source>Three-axis slicing control</source>
        <translation>Dreiachsige Schnittsteuerung</translation>
    </message>
    <message>
        <source>Connecting equipment</source>
        <translation>Gerät wird verbunden</translation>
    </message>
    <message>
        <source>Connecting equipment fail</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Travel Display (mm)</source>
        <translation>Weganzeige (mm)</translation>
    </message>
    <message>
        <source>Automatic Control</source>
        <translation>Automatikbetrieb</translation>
    </message>
    <message>
        <source>Manul Operation</source>
        <translation>Handbetrieb</translation>
    </message>
    <message>
        <source>Operation Pannel</source>
        <translation>Bedienfeld</translation>
    </message>
    <message>
        <source>Motor parameter Setting</source>
        <translation>Motorparameter</translation>
    </message>
    <message>
        <source>Motor Polarity</source>
        <translation>Motorpolarität</translation>
    </message>
    <message>
        <source>X Axis</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Y Axis</source>
        <translation>Y</translation>
    </message>
    <message>
        <source>Z Axis</source>
        <translation>Z</translation>
    </message>
    <message>
        <source>Unfinished</source>
        <translation>Verbleibend</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Sample Shape</source>
        <translation>Probenform</translation>
    </message>
    <message>
        <source>Sample Parameters(mm)</source>
        <translation>Probenparameter (mm)</translation>
    </message>
    <message>
        <source>Wafer Parameters(mm)</source>
        <translation>Scheibenparameter (mm)</translation>
    </message>
    <message>
        <source>Cutting Parameters(mm)</source>
        <translation>Schnittparameter (mm)</translation>
    </message>
    <message>
        <source>Round</source>
        <translation>Rund</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Block</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Diameter</source>
        <translation>Durchm.</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Cut Width</source>
        <translation>Dicke</translation>
    </message>
    <message>
        <source>Slice No.</source>
        <translation>Anzahl</translation>
    </message>
    <message>
        <source>Lift Height</source>
        <translation>Hubhöhe</translation>
    </message>
    <message>
        <source>Cut Depth</source>
        <translation>Tiefe</translation>
    </message>
    <message>
        <source>Blade Kerf</source>
        <translation>Blattdicke</translation>
    </message>
    <message>
        <source>Moving Speed(mm/min)</source>
        <translation>Eilgang (mm/min)</translation>
    </message>
    <message>
        <source>Cutting Speed(mm/min)</source>
        <translation>Vorschub (mm/min)</translation>
    </message>
    <message>
        <source> X Axis</source>
        <translation> X-Achse</translation>
    </message>
    <message>
        <source> Y Axis</source>
        <translation> Y-Achse</translation>
    </message>
    <message>
        <source> Z Axis</source>
        <translation> Z-Achse</translation>
    </message>
    <message>
        <source>input data should be between 0.01 and 50</source>
        <translation>Eingabe muss zwischen 0.01 und 50 liegen</translation>
    </message>
    <message>
        <source>input data should be between 0.01and 50</source>
        <translation>Eingabe muss zwischen 0.01 und 50 liegen</translation>
    </message>
    <message>
        <source>input data should be between 0.01and 20</source>
        <translation>Eingabe muss zwischen 0.01 und 20 liegen</translation>
    </message>
    <message>
        <source>input data cannot be more than 200</source>
        <translation>Eingabe darf höchstens 200 sein</translation>
    </message>
    <message>
        <source>input data cannot be more than 100</source>
        <translation>Eingabe darf höchstens 100 sein</translation>
    </message>
    <message>
        <source>input data cannot be more than 10</source>
        <translation>Eingabe darf höchstens 10 sein</translation>
    </message>
    <message>
        <source>input data must be a number</source>
        <translation>Eingabe muss eine Zahl sein</translation>
    </message>
    <message>
        <source>input data error</source>
        <translation>Eingabefehler</translation>
    </message>
    <message>
        <source>input data cannot be blank</source>
        <translation>Eingabe darf nicht leer sein</translation>
    </message>
    <message>
        <source>Dicing too much</source>
        <translation>Zu viele Scheiben</translation>
    </message>
    <message>
        <source>slice number cannot be zero</source>
        <translation>Scheibenanzahl darf nicht null sein</translation>
    </message>
    <message>
        <source>Cutting too many tablets</source>
        <translation>Zu viele Scheiben: Gesamtbreite über 100 mm</translation>
    </message>
    <message>
        <source>please confirm the X axis speed</source>
        <translation>Bitte Geschwindigkeit der X-Achse prüfen</translation>
    </message>
    <message>
        <source>please confirm the Y axis speed</source>
        <translation>Bitte Geschwindigkeit der Y-Achse prüfen</translation>
    </message>
    <message>
        <source>please confirm the Z axis speed</source>
        <translation>Bitte Geschwindigkeit der Z-Achse prüfen</translation>
    </message>
    <message>
        <source>please checked the (Length) date </source>
        <translation>Bitte den Wert „Länge“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Length) date</source>
        <translation>Bitte den Wert „Länge“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Diameter) date </source>
        <translation>Bitte den Wert „Durchmesser“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Diameter) date</source>
        <translation>Bitte den Wert „Durchmesser“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Cut Width) date </source>
        <translation>Bitte den Wert „Dicke“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Cut Width) date</source>
        <translation>Bitte den Wert „Dicke“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Lift Height) date </source>
        <translation>Bitte den Wert „Hubhöhe“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Lift Height) date</source>
        <translation>Bitte den Wert „Hubhöhe“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Cut Depth) date </source>
        <translation>Bitte den Wert „Tiefe“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Cut Depth) date</source>
        <translation>Bitte den Wert „Tiefe“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Blade Kerf) date </source>
        <translation>Bitte den Wert „Blattdicke“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Blade Kerf) date</source>
        <translation>Bitte den Wert „Blattdicke“ prüfen</translation>
    </message>
    <message>
        <source>please checked the (Slice No.) date</source>
        <translation>Bitte den Wert „Anzahl“ prüfen</translation>
    </message>
    <message>
        <source>Are you sure to Exit</source>
        <translation>Programm wirklich beenden?</translation>
    </message>
    <message>
        <source>system notice</source>
        <translation>Systemhinweis</translation>
    </message>
    <message>
        <source>The saw controller does not answer. Check the serial cable. The saw may still be moving: stop it at the machine if needed.</source>
        <translation>Die Sägesteuerung antwortet nicht. Bitte das serielle Kabel prüfen. Die Säge kann noch in Bewegung sein: bei Bedarf an der Maschine anhalten.</translation>
    </message>
    <message>
        <source>The serial line to the saw is lost. The saw may still be moving: stop it at the machine if needed. Last travel shown: X %1 mm, Y %2 mm, Z %3 mm.</source>
        <translation>Die serielle Verbindung zur Säge ist unterbrochen. Die Säge kann noch in Bewegung sein: bei Bedarf an der Maschine anhalten. Zuletzt angezeigter Weg: X %1 mm, Y %2 mm, Z %3 mm.</translation>
    </message>
    <message>
        <source>The lab status feed is off: [mqtt] names no host.</source>
        <translation>Die Statusmeldung ans Labor ist aus: [mqtt] nennt keinen Host.</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>The run journal cannot be written: %1. The saw works as before; runs are not recorded.</source>
        <translation>Das Laufprotokoll kann nicht geschrieben werden: %1. Die Säge arbeitet weiter wie bisher; Läufe werden nicht aufgezeichnet.</translation>
    </message>
    <message>
        <source>Run finished: %1 slice in %2</source>
        <translation>Lauf beendet: %1 Scheibe in %2</translation>
    </message>
    <message>
        <source>Run finished: %1 slices in %2</source>
        <translation>Lauf beendet: %1 Scheiben in %2</translation>
    </message>
    <message>
        <source>Run stopped after %1 of %2 slice</source>
        <translation>Lauf gestoppt nach %1 von %2 Scheibe</translation>
    </message>
    <message>
        <source>Run stopped after %1 of %2 slices</source>
        <translation>Lauf gestoppt nach %1 von %2 Scheiben</translation>
    </message>
    <message>
        <source>Korva — jog %1</source>
        <translation>Korva — Tippen %1</translation>
    </message>
    <message>
        <source>Korva — slice %1 of %2</source>
        <translation>Korva — Scheibe %1 von %2</translation>
    </message>
    <message>
        <source>Korva — slice %1 of %2 — %3 left</source>
        <translation>Korva — Scheibe %1 von %2 — noch %3</translation>
    </message>
    <message>
        <source>Korva — paused — slice %1 of %2</source>
        <translation>Korva — angehalten — Scheibe %1 von %2</translation>
    </message>
    <message>
        <source>Korva — paused — jog %1</source>
        <translation>Korva — angehalten — Tippen %1</translation>
    </message>
    <message>
        <source>The lab status feed is off: the [mqtt] port &quot;%1&quot; is not a port number.</source>
        <translation>Die Statusmeldung ans Labor ist aus: Der [mqtt]-Port „%1“ ist keine Portnummer.</translation>
    </message>
    <message>
        <source>The lab status feed is off: the [mqtt] tls value &quot;%1&quot; is neither 0 nor 1.</source>
        <translation>Die Statusmeldung ans Labor ist aus: Der [mqtt]-Wert tls „%1“ ist weder 0 noch 1.</translation>
    </message>
    <message>
        <source>The lab status feed is off: the password file %1 does not exist.</source>
        <translation>Die Statusmeldung ans Labor ist aus: Die Passwortdatei %1 existiert nicht.</translation>
    </message>
    <message>
        <source>The lab status feed is off: the password file %1 cannot be read.</source>
        <translation>Die Statusmeldung ans Labor ist aus: Die Passwortdatei %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The lab status feed is off: other users can read the password file %1. Make it readable by its owner only (chmod 600).</source>
        <translation>Die Statusmeldung ans Labor ist aus: Andere Benutzer können die Passwortdatei %1 lesen. Nur für den Eigentümer lesbar machen (chmod 600).</translation>
    </message>
    <message>
        <source>The lab status feed cannot connect securely to the broker %1. Cause: %2. Retrying will not mend this: ask the lab&apos;s IT to check the broker&apos;s certificate and the [mqtt] section of Configuration.ini. The saw works as before.</source>
        <translation>Die Statusmeldung ans Labor kann keine sichere Verbindung zum Broker %1 aufbauen. Ursache: %2. Erneute Versuche helfen hier nicht: Bitte die IT des Labors das Zertifikat des Brokers und den Abschnitt [mqtt] in Configuration.ini prüfen lassen. Die Säge arbeitet wie bisher.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Run progress</source>
        <translation>Fortschritt des Laufs</translation>
    </message>
    <message>
        <source>Stop the jog</source>
        <translation>Tippen stoppen</translation>
    </message>
    <message>
        <source>Stops the axis that is jogging</source>
        <translation>Stoppt die getippte Achse</translation>
    </message>
    <message>
        <source>Starts cutting every slice</source>
        <translation>Schneidet alle Scheiben</translation>
    </message>
    <message>
        <source>Holds the run where it is</source>
        <translation>Hält den Lauf an, wo er steht</translation>
    </message>
    <message>
        <source>Goes on with the paused run</source>
        <translation>Setzt den angehaltenen Lauf fort</translation>
    </message>
    <message>
        <source>Stop the run</source>
        <translation>Lauf stoppen</translation>
    </message>
    <message>
        <source>Ends the run; the axes stay where they are</source>
        <translation>Beendet den Lauf; die Achsen bleiben, wo sie sind</translation>
    </message>
    <message>
        <source>Unfinished slices</source>
        <translation>Verbleibende Scheiben</translation>
    </message>
    <message>
        <source>Sample length (mm)</source>
        <translation>Probenlänge (mm)</translation>
    </message>
    <message>
        <source>Block samples only</source>
        <translation>Nur bei Blockproben</translation>
    </message>
    <message>
        <source>Sample width or diameter (mm)</source>
        <translation>Probenbreite oder -durchmesser (mm)</translation>
    </message>
    <message>
        <source>Cut width (mm)</source>
        <translation>Scheibendicke (mm)</translation>
    </message>
    <message>
        <source>Slice number</source>
        <translation>Scheibenanzahl</translation>
    </message>
    <message>
        <source>Lift height (mm)</source>
        <translation>Hubhöhe (mm)</translation>
    </message>
    <message>
        <source>Cut depth (mm)</source>
        <translation>Schnitttiefe (mm)</translation>
    </message>
    <message>
        <source>Blade kerf (mm)</source>
        <translation>Blattdicke (mm)</translation>
    </message>
    <message>
        <source>Round sample</source>
        <translation>Runde Probe</translation>
    </message>
    <message>
        <source>Block sample</source>
        <translation>Blockprobe</translation>
    </message>
    <message>
        <source>At rest</source>
        <translation>In Ruhe</translation>
    </message>
    <message>
        <source>Jogging</source>
        <translation>Tippen</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>No controller</source>
        <translation>Keine Steuerung</translation>
    </message>
    <message>
        <source>Controller connected</source>
        <translation>Steuerung verbunden</translation>
    </message>
    <message>
        <source>Controller answering</source>
        <translation>Steuerung antwortet</translation>
    </message>
    <message>
        <source>Controller silent</source>
        <translation>Steuerung stumm</translation>
    </message>
    <message>
        <source>Serial line lost</source>
        <translation>Leitung verloren</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2</source>
        <translation>Läuft: Scheibe %1 von %2</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2 — %3 left</source>
        <translation>Läuft: Scheibe %1 von %2 — noch %3</translation>
    </message>
    <message>
        <source>Running: slice %1 of %2 — %3 left — ends %4</source>
        <translation>Läuft: Scheibe %1 von %2 — noch %3 — Ende %4</translation>
    </message>
    <message>
        <source>Paused: slice %1 of %2 — Continue or Stop</source>
        <translation>Angehalten: Scheibe %1 von %2 — Weiter oder Stopp</translation>
    </message>
    <message>
        <source>Paused: slice %1 of %2, %3 left — Continue or Stop</source>
        <translation>Angehalten: Scheibe %1 von %2, noch %3 — Weiter oder Stopp</translation>
    </message>
    <message>
        <source>Finished %1: %2 slice in %3</source>
        <translation>Fertig %1: %2 Scheibe in %3</translation>
    </message>
    <message>
        <source>Finished %1: %2 slices in %3</source>
        <translation>Fertig %1: %2 Scheiben in %3</translation>
    </message>
    <message>
        <source>Stopped %1 at slice %2 of %3, after %4</source>
        <translation>Gestoppt %1 bei Scheibe %2 von %3, nach %4</translation>
    </message>
    <message>
        <source>Line lost %1 at slice %2 of %3, after %4</source>
        <translation>Leitung verloren %1 bei Scheibe %2 von %3, nach %4</translation>
    </message>
    <message>
        <source>Jog X left</source>
        <translation>Tippen X nach links</translation>
    </message>
    <message>
        <source>Jogging X left</source>
        <translation>Tippen X nach links</translation>
    </message>
    <message>
        <source>Moves the X axis left at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die X-Achse im Vorschub nach links, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>Jog X right</source>
        <translation>Tippen X nach rechts</translation>
    </message>
    <message>
        <source>Jogging X right</source>
        <translation>Tippen X nach rechts</translation>
    </message>
    <message>
        <source>Moves the X axis right at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die X-Achse im Vorschub nach rechts, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>Jog Y up</source>
        <translation>Tippen Y nach oben</translation>
    </message>
    <message>
        <source>Jogging Y up</source>
        <translation>Tippen Y nach oben</translation>
    </message>
    <message>
        <source>Moves the Y axis up at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die Y-Achse im Vorschub nach oben, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>Jog Y down</source>
        <translation>Tippen Y nach unten</translation>
    </message>
    <message>
        <source>Jogging Y down</source>
        <translation>Tippen Y nach unten</translation>
    </message>
    <message>
        <source>Moves the Y axis down at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die Y-Achse im Vorschub nach unten, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>Jog Z up</source>
        <translation>Tippen Z nach oben</translation>
    </message>
    <message>
        <source>Jogging Z up</source>
        <translation>Tippen Z nach oben</translation>
    </message>
    <message>
        <source>Moves the Z axis up at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die Z-Achse im Vorschub nach oben, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>Jog Z down</source>
        <translation>Tippen Z nach unten</translation>
    </message>
    <message>
        <source>Jogging Z down</source>
        <translation>Tippen Z nach unten</translation>
    </message>
    <message>
        <source>Moves the Z axis down at its cutting speed until the Stop beside the arrows</source>
        <translation>Fährt die Z-Achse im Vorschub nach unten, bis zum Stopp neben den Pfeilen</translation>
    </message>
    <message>
        <source>X travel (mm)</source>
        <translation>Weg X (mm)</translation>
    </message>
    <message>
        <source>Moving speed, X axis (mm/min)</source>
        <translation>Eilgang, X-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, X axis (mm/min)</source>
        <translation>Vorschub, X-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, X axis</source>
        <translation>Motorpolarität, X-Achse</translation>
    </message>
    <message>
        <source>Reverses the X axis in the automatic cycle</source>
        <translation>Kehrt die X-Achse im Automatikbetrieb um</translation>
    </message>
    <message>
        <source>Y travel (mm)</source>
        <translation>Weg Y (mm)</translation>
    </message>
    <message>
        <source>Moving speed, Y axis (mm/min)</source>
        <translation>Eilgang, Y-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, Y axis (mm/min)</source>
        <translation>Vorschub, Y-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, Y axis</source>
        <translation>Motorpolarität, Y-Achse</translation>
    </message>
    <message>
        <source>Reverses the Y axis in the automatic cycle</source>
        <translation>Kehrt die Y-Achse im Automatikbetrieb um</translation>
    </message>
    <message>
        <source>Z travel (mm)</source>
        <translation>Weg Z (mm)</translation>
    </message>
    <message>
        <source>Moving speed, Z axis (mm/min)</source>
        <translation>Eilgang, Z-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Cutting speed, Z axis (mm/min)</source>
        <translation>Vorschub, Z-Achse (mm/min)</translation>
    </message>
    <message>
        <source>Motor polarity, Z axis</source>
        <translation>Motorpolarität, Z-Achse</translation>
    </message>
    <message>
        <source>Reverses the Z axis in the automatic cycle</source>
        <translation>Kehrt die Z-Achse im Automatikbetrieb um</translation>
    </message>
</context>
</TS>

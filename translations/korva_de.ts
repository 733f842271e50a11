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
</context>
</TS>

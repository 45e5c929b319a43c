# SPDX-License-Identifier: GPL-3.0-or-later
"""The notification e-mails of form plugins and form services, built with Python's email package
the way each tool's mailer sends them (multipart/alternative where it sends both parts,
quoted-printable or base64 as it would), from the tools' published default templates, each
holding the same answers. Also mail that is no form response.

Imported by notifications_test.py (the table of cases) and bench/notification_mailbox.py."""

from email.message import EmailMessage
from email.utils import format_datetime
import datetime
import json
import re

NAME, EMAIL, PHONE = "Zoë Müller", "zoe@example.com", ""
TIME, SITE = "19:30", "https://example.com/book?table=4&when=tonight"
MESSAGE = "A table for four, please.\nWe arrive by train."
CHOICES = ["Terrace", "Window"]

# The fields every notification below should give, in the e-mail's order.
FIELDS = [["Name", NAME], ["Email", EMAIL], ["Phone", PHONE], ["Time", TIME], ["Website", SITE],
          ["Seating", " ; ".join(CHOICES)], ["Message", MESSAGE]]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def html_lines(text):
    return "<br>\n".join(esc(line) for line in text.split("\n"))


def message(subject, sender="WordPress <wordpress@example.com>", n=0):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "owner@example.com"
    m["Subject"] = subject
    m["Date"] = format_datetime(datetime.datetime(2027, 1, 5, 10, 30, tzinfo=datetime.timezone.utc))
    m["Message-ID"] = "<%s-%d@example.com>" % (re.sub(r"[^A-Za-z0-9]+", "-", subject), n)
    return m


def wpforms_plain_text():
    out = ""
    for label, value in FIELDS:
        out += "--- %s ---\n\n%s\n\n" % (label, value)
    return out


def wpforms_html():
    rows = ""
    for label, value in FIELDS:
        rows += ('<table class="field-%s" width="100%%"><tr class="smart-tag"><td class="field-name" '
                 'style="padding:0 0 8px 0"><strong>%s</strong></td></tr><tr><td class="field-value" '
                 'style="padding:0 0 16px 0">%s</td></tr></table>\n' % (label.lower(), esc(label),
                                                                         html_lines(value)))
    return ('<!doctype html><html><head><meta charset="UTF-8"><title>New Entry</title><style>body{margin:0}'
            '</style></head><body><table class="body" width="100%"><tr><td align="center">'
            '<table class="container"><tr><td class="header"><img src="https://example.com/logo.png" alt=""></td></tr>'
            '<tr><td class="content">' + rows + '</td></tr><tr><td class="footer">Sent from '
            '<a href="https://example.com">My Site</a></td></tr></table></td></tr></table></body></html>')


def wpforms(n=0):
    m = message("New Entry: Booking", n=n)
    m.set_content(wpforms_plain_text(), cte="quoted-printable")
    m.add_alternative(wpforms_html(), subtype="html", cte="quoted-printable")
    return m


def wpforms_plain(n=0):
    m = message("New Entry: Booking", n=n)
    m.set_content(wpforms_plain_text(), cte="quoted-printable")
    return m


def gravity_html(n=0):
    rows = ""
    for label, value in FIELDS:
        if label == "Seating":
            shown = "<ul class='bulleted'>" + "".join("<li>%s</li>" % c for c in CHOICES) + "</ul>"
        else:
            shown = html_lines(value)
        rows += ('<tr bgcolor="#EAF2FA"><td colspan="2"><font style="font-family: sans-serif; font-size:12px;">'
                 '<strong>%s</strong></font></td></tr>\n<tr bgcolor="#FFFFFF"><td width="20">&nbsp;</td><td>'
                 '<font style="font-family: sans-serif; font-size:12px;">%s</font></td></tr>\n' % (esc(label), shown))
    html = ('<html><body><table width="99%" border="0" cellpadding="1" cellspacing="0" bgcolor="#EAEAEA"><tr><td>'
            '<table width="100%" border="0" cellpadding="5" cellspacing="0" bgcolor="#FFFFFF">\n' + rows +
            '</table></td></tr></table></body></html>')
    m = message("New submission from Booking", n=n)
    m.set_content(html, subtype="html", cte="base64")
    return m


def gravity_text(n=0):
    text = "".join("%s: %s\n\n" % (label, value.replace("\n", "\n")) for label, value in FIELDS)
    m = message("New submission from Booking", n=n)
    m.set_content(text, cte="quoted-printable")
    return m


def contact_form_7(n=0):
    text = ("From: %s <%s>\nSubject: Booking at %s\n\nMessage Body:\n%s\n\n-- \n"
            "This e-mail was sent from a contact form on My Site (https://example.com)\n" % (NAME, EMAIL, TIME, MESSAGE))
    m = message("My Site \"Booking\"", n=n)
    m.set_content(text, cte="8bit")
    return m


def ninja_forms(n=0):
    rows = "".join("<tr><td>%s:</td><td>%s</td></tr>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    m = message("Ninja Forms Submission", n=n)
    m.set_content("<table><tbody>" + rows + "</tbody></table>", subtype="html", cte="quoted-printable")
    return m


def elementor(n=0):
    lines = "".join("%s: %s<br>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    meta = ("<br>---<br><br>Date: January 5, 2027<br>Time: 10:30 am<br>Page URL: https://example.com/contact/<br>"
            "User Agent: Mozilla/5.0 (X11; Linux x86_64)<br>Remote IP: 203.0.113.7<br>Powered by: Elementor<br>")
    m = message("New message from \"My Site\"", n=n)
    m.set_content("<html><body>" + lines + meta + "</body></html>", subtype="html", cte="quoted-printable")
    return m


def jotform(n=0):
    rows = ""
    for label, value in FIELDS:
        shown = '<a href="mailto:%s">%s</a>' % (value, value) if label == "Email" else html_lines(value)
        rows += ('<tr class="questionRow"><td class="questionColumn" style="padding:5px">%s</td>'
                 '<td class="valueColumn" style="padding:5px">%s</td></tr>\n' % (esc(label), shown))
    html = ('<html><body><table width="600" cellpadding="0" cellspacing="0"><tr><td>'
            '<table width="100%" class="header"><tr><td><img src="https://www.jotform.com/logo.png" alt="Jotform"></td></tr></table>'
            '<table width="100%" class="answers"><tr><th colspan="2">Booking Form</th></tr>\n' + rows +
            '</table></td></tr></table></body></html>')
    m = message("Re: Booking Form", sender="Jotform <noreply@jotform.com>", n=n)
    m.set_content("You have a new submission.", cte="7bit")
    m.add_alternative(html, subtype="html", cte="quoted-printable")
    return m


def formspree(n=0):
    body = "".join("%s:\n%s\n\n" % (label.lower(), value) for label, value in FIELDS)
    text = ("Hey there,\n\nSomeone just submitted your form on example.com.\nHere's what they had to say:\n\n" + body +
            "Submitted 10:30 AM - 05 January 2027\n\nMark as spam: https://formspree.io/spam/abc\n")
    m = message("New submission from example.com", sender="Formspree <noreply@formspree.io>", n=n)
    m.set_content(text, cte="quoted-printable")
    return m


def formmail(n=0):
    ruler = "-" * 75
    body = "".join("%s: %s\n\n" % (label.lower(), value) for label, value in FIELDS)
    text = ("Below is the result of your feedback form.  It was submitted by\n%s (%s) on Tuesday, January 5, 2027 "
            "at 10:30:00\n%s\n\n%s%s\n\nREMOTE_HOST: 203.0.113.7\nHTTP_USER_AGENT: Mozilla/5.0\n"
            % (NAME, EMAIL, ruler, body, ruler))
    m = message("WWW Form Submission", sender="nobody@example.com", n=n)
    m.set_content(text, cte="8bit")
    return m


def two_cell(colon, n=0):
    mark = ":" if colon else ""
    rows = "".join("<tr><td><b>%s%s</b></td><td>%s</td></tr>" % (esc(l), mark, html_lines(v)) for l, v in FIELDS)
    m = message("Website enquiry", n=n)
    m.set_content("A new enquiry:\n" + "\n".join("%s%s %s" % (l, mark, v) for l, v in FIELDS), cte="quoted-printable")
    m.add_alternative("<p>A new enquiry:</p><table>" + rows + "</table><p>Sent from my iPhone</p>", subtype="html",
                      cte="quoted-printable")
    return m


def definition_list(n=0):
    items = "".join("<dt>%s</dt><dd>%s</dd>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    m = message("Form submission", n=n)
    m.set_content("<html><body><h1>New response</h1><dl>" + items + "</dl></body></html>", subtype="html",
                  cte="base64")
    return m


def strong_br(n=0):
    paragraphs = "".join("<p><strong>%s</strong><br>%s</p>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    m = message("New form entry", n=n)
    m.set_content("<html><body><p>You have a new form entry.</p>" + paragraphs +
                  "<p>Sent from my iPhone</p></body></html>", subtype="html", cte="quoted-printable")
    return m


def json_body(n=0):
    data = {"Name": NAME, "Email": EMAIL, "Phone": None, "Time": TIME, "Website": SITE, "Seating": CHOICES,
            "Message": MESSAGE}
    m = message("Form webhook", sender="hooks@example.com", n=n)
    m.set_content(json.dumps(data, ensure_ascii=False, indent=2), cte="base64")
    return m


def gmail_forward(n=0):
    inner = "".join("%s: %s\n" % (l, v) for l, v in FIELDS)
    text = ("FYI, see below.\n\n---------- Forwarded message ---------\nFrom: WordPress <wordpress@example.com>\n"
            "Date: Tue, Jan 5, 2027 at 10:30 AM\nSubject: New Entry: Booking\nTo: <owner@example.com>\n\n\n" + inner)
    rows = "".join("<tr><td>%s</td><td>%s</td></tr>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    html = ('<div dir="ltr">FYI, see below.<br><br><div class="gmail_quote"><div dir="ltr" class="gmail_attr">'
            '---------- Forwarded message ---------<br>From: <strong class="gmail_sendername">WordPress</strong> '
            '<span>&lt;wordpress@example.com&gt;</span><br>Date: Tue, Jan 5, 2027 at 10:30 AM<br>Subject: New Entry: '
            'Booking<br>To: &lt;owner@example.com&gt;<br></div><br><br><table>' + rows + '</table></div></div>')
    m = message("Fwd: New Entry: Booking", sender="Owner <owner@example.com>", n=n)
    m.set_content(text, cte="quoted-printable")
    m.add_alternative(html, subtype="html", cte="quoted-printable")
    return m


def outlook_forward(n=0):
    inner = "".join("%s: %s\n" % (l.lower(), v) for l, v in FIELDS)
    text = ("\n\n________________________________\nFrom: WordPress <wordpress@example.com>\n"
            "Sent: Tuesday, January 5, 2027 10:30 AM\nTo: Owner <owner@example.com>\nSubject: New submission\n\n" + inner)
    m = message("FW: New submission", sender="Owner <owner@example.com>", n=n)
    m.set_content(text, cte="quoted-printable")
    return m


def mailto_urlencoded(n=0):
    m = message("Form posted from Mozilla", sender="Zoe <zoe@example.com>", n=n)
    m.set_content("name=Zo%C3%AB+M%C3%BCller&email=zoe%40example.com&time=19%3A30\n", cte="7bit")
    return m


def newsletter(n=0):
    text = ("Spring sale!\n\nEverything is 20% off this week, in the shop and online.\n\n"
            "Shop now: https://shop.example.com/sale\n\nYou are receiving this because you subscribed.\n"
            "Unsubscribe: https://shop.example.com/u?id=1\n")
    html = ('<html><body><table width="100%"><tr><td align="center"><table width="600">'
            '<tr><td><img src="https://shop.example.com/logo.png" alt=""></td><td><h1>Spring sale!</h1></td></tr>'
            '<tr><td colspan="2"><p><strong>Everything is 20% off</strong></p><p>This week only, in the shop and '
            'online. Our new teapots are here too, and the mugs that sold out in autumn.</p>'
            '<p><a href="https://shop.example.com/sale">Shop now</a></p></td></tr>'
            '<tr><td colspan="2"><p>You are receiving this because you subscribed. '
            '<a href="https://shop.example.com/u?id=1">Unsubscribe</a></p></td></tr></table></td></tr></table>'
            '</body></html>')
    m = message("Spring sale: 20% off", sender="Shop <news@shop.example.com>", n=n)
    m.set_content(text, cte="quoted-printable")
    m.add_alternative(html, subtype="html", cte="quoted-printable")
    return m


def receipt(n=0):
    text = ("Order #1001\n\nProduct   Qty  Price\nMug       2    $10.00\nTeapot    1    $25.00\n\n"
            "Subtotal: $45.00\nShipping: $5.00\nTotal: $50.00\n\nThank you for shopping with us!\n")
    html = ('<html><body><h2>Order #1001</h2><table><tr><th>Product</th><th>Qty</th><th>Price</th></tr>'
            '<tr><td>Mug</td><td>2</td><td>$10.00</td></tr><tr><td>Teapot</td><td>1</td><td>$25.00</td></tr>'
            '<tr><td colspan="2">Subtotal:</td><td>$45.00</td></tr></table><table><tr><td>Shipping:</td><td>$5.00</td>'
            '</tr><tr><td>Total:</td><td>$50.00</td></tr></table><p>Thank you for shopping with us!</p></body></html>')
    m = message("Your order #1001", sender="Shop <orders@shop.example.com>", n=n)
    m.set_content(text, cte="quoted-printable")
    m.add_alternative(html, subtype="html", cte="quoted-printable")
    return m


def personal_reply(n=0):
    quoted = "".join("> %s: %s\n" % (l, v.replace("\n", "\n> ")) for l, v in FIELDS)
    text = ("Hi Zoë, thanks, see you at 19:30.\n\nOn Tue, Jan 5, 2027 at 10:30 AM WordPress "
            "<wordpress@example.com> wrote:\n" + quoted)
    rows = "".join("<tr><td>%s</td><td>%s</td></tr>" % (esc(l), html_lines(v)) for l, v in FIELDS)
    html = ('<div dir="ltr">Hi Zoë, thanks, see you at 19:30.</div><br><div class="gmail_quote"><div class="gmail_attr">'
            'On Tue, Jan 5, 2027 at 10:30 AM WordPress &lt;wordpress@example.com&gt; wrote:<br></div>'
            '<blockquote class="gmail_quote"><table>' + rows + '</table></blockquote></div>')
    m = message("Re: New Entry: Booking", sender="Owner <owner@example.com>", n=n)
    m.set_content(text, cte="quoted-printable")
    m.add_alternative(html, subtype="html", cte="quoted-printable")
    return m


LOWER = [[label.lower(), value] for label, value in FIELDS]
CF7 = [["From", "%s <%s>" % (NAME, EMAIL)], ["Subject", "Booking at " + TIME], ["Message Body", MESSAGE]]
JSON_FIELDS = [[l, v] for l, v in FIELDS]

# name: (builder, layout, fields expected); fields None: no response.
CASES = {
    "wpforms": (wpforms, "html-table-label-row", FIELDS),
    "wpforms-plain": (wpforms_plain, "dashed-blocks", FIELDS),
    "gravity-forms-html": (gravity_html, "html-table-label-row", FIELDS),
    "gravity-forms-text": (gravity_text, "label-colon", FIELDS),
    "contact-form-7": (contact_form_7, "label-colon", CF7),
    "ninja-forms": (ninja_forms, "html-table-two-cell", FIELDS),
    "elementor": (elementor, "label-colon", FIELDS),
    "jotform": (jotform, "html-table-two-cell", FIELDS),
    "formspree": (formspree, "label-line-value", LOWER),
    "formmail": (formmail, "label-colon", LOWER),
    "two-cell-colon": (lambda n=0: two_cell(True, n), "html-table-two-cell", FIELDS),
    "two-cell-plain": (lambda n=0: two_cell(False, n), "html-table-two-cell", FIELDS),
    "definition-list": (definition_list, "html-definition-list", FIELDS),
    "strong-br": (strong_br, "html-strong-br", FIELDS),
    "json": (json_body, "json", JSON_FIELDS),
    "gmail-forward": (gmail_forward, "html-table-two-cell", FIELDS),
    "outlook-forward": (outlook_forward, "label-colon", LOWER),
    "mailto-urlencoded": (mailto_urlencoded, "mailto-urlencoded", [["name", NAME], ["email", EMAIL], ["time", TIME]]),
    "newsletter": (newsletter, None, None),
    "receipt": (receipt, None, None),
    "personal-reply": (personal_reply, None, None),
}

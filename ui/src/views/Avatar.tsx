import type { Component } from "solid-js";
import { avatarColors, initials, senderName } from "../lib/format";

export interface AvatarProps {
  name: string;
  email: string;
  size?: number;
  square?: boolean;
  class?: string;
}

/** Initials on a colour picked from the address, so a sender keeps one colour everywhere. */
export const Avatar: Component<AvatarProps> = (props) => {
  const size = () => props.size ?? 38;
  const label = () => senderName({ fromName: props.name, fromEmail: props.email });
  const colors = () => avatarColors(props.email || props.name);
  return (
    <span
      class={props.class ? `avatar ${props.class}` : "avatar"}
      aria-hidden="true"
      title={label()}
      style={{
        width: `${size()}px`,
        height: `${size()}px`,
        "min-width": `${size()}px`,
        "border-radius": props.square ? "11px" : "50%",
        "font-size": `${Math.max(10, Math.round(size() * 0.29))}px`,
        background: colors().background,
        color: colors().foreground,
      }}
    >
      {initials(label())}
    </span>
  );
};
